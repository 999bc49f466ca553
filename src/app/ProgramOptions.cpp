/*
 * Sorts the command line into the program's own options and the arguments left for the window, and
 * supplies the help and version texts. One pass over the arguments fills the result; an option
 * that takes a value accepts it joined with an equals sign or as the following argument. The first
 * malformed option ends the pass with its message in the error field, while clashes between
 * options are looked for after the pass. Fields filled before an error stay filled, so a caller
 * has to test the error field itself.
 */
#include "app/ProgramOptions.h"

#include "core/ProgramVersion.h"

namespace {

const QString kVirtualPrinter = QStringLiteral("--virtual-printer");
const QString kClick = QStringLiteral("--click");
const QString kPrinter = QStringLiteral("--printer");
const QString kQuitWhenDone = QStringLiteral("--quit-when-done");
const QString kRecord = QStringLiteral("--record");
const QString kReplay = QStringLiteral("--replay");
const QString kEndOfOptions = QStringLiteral("--");

}  // namespace

ProgramOptions ParseProgramOptions(const QStringList& arguments) {
    ProgramOptions options;
    // Without even a program name there is nothing to parse, and the defaults are returned with an
    // empty window list.
    if (arguments.isEmpty())
        return options;
    // The program name is copied unexamined and the loop starts at 1, so the first argument left
    // for the window lands at index 1.
    options.windowArguments.append(arguments.constFirst());
    bool optionsEnded = false;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // Anything we do not know is left for the window: a firmware file may be named freely.
        if (optionsEnded) {
            // Tested before the option names, so that everything after the end marker passes
            // through, even text that looks like an option.
            options.windowArguments.append(argument);
        } else if (argument == kEndOfOptions) {
            // The marker itself is dropped. From "prog -- --click" the window gets "prog" and
            // "--click"; a second "--" would be passed on as an ordinary argument.
            optionsEnded = true;
        } else if (argument == kVirtualPrinter) {
            options.virtualPrinter = true;
        } else if (argument == kQuitWhenDone) {
            options.quitWhenDone = true;
        } else if (argument == QStringLiteral("--help") || argument == QStringLiteral("-h")) {
            options.showHelp = true;
        } else if (argument == QStringLiteral("--version")) {
            // Help and version just set flags and parsing goes on, so a later mistake can still
            // set the error beside them.
            options.showVersion = true;
        } else if (argument == kPrinter || argument.startsWith(kPrinter + QLatin1Char('='))) {
            // Joined means the value follows an equals sign in the same argument. The branch
            // condition leaves no other case: "--printers" matches neither form and goes to the
            // window.
            const bool joined = argument != kPrinter;
            // For "--printer=/dev/usb/lp1" the name has 9 characters, so the value starts at 10.
            // In the separate form ++i consumes the next argument as it stands, even one starting
            // with dashes, so the loop does not parse it again; at the end of the line the value
            // is empty.
            const QString choice = joined ? argument.mid(kPrinter.size() + 1)
                                          : (i + 1 < arguments.size() ? arguments[++i] : QString());
            // One test covers a missing value, an empty argument and "--printer=" with nothing
            // behind it. A repeated --printer is accepted and the last one counts.
            if (choice.isEmpty()) {
                options.error = QStringLiteral(
                    "--printer needs a device node, a device path or a serial number");
                return options;
            }
            // As the command line takes it: the bytes the shell passed.
            options.printer = choice.toLocal8Bit();
        } else if (argument == kRecord || argument == kReplay ||
                   argument.startsWith(kRecord + QLatin1Char('=')) ||
                   argument.startsWith(kReplay + QLatin1Char('='))) {
            // Both options share this branch. The prefix is enough to tell them apart, since the
            // condition above admitted no other names.
            const bool record = argument.startsWith(kRecord);
            const QString& name = record ? kRecord : kReplay;
            const bool joined = argument != name;
            const QString file = joined ? argument.mid(name.size() + 1)
                                        : (i + 1 < arguments.size() ? arguments[++i] : QString());
            // A reference, so that the test for a repeat and the assignment below work on the
            // field of the option at hand.
            QString& target = record ? options.recordFile : options.replayFile;
            // A filled target means the option was seen before, which is refused rather than
            // letting the last file win. When the name is also missing, that is the message given.
            if (file.isEmpty() || !target.isEmpty()) {
                options.error = file.isEmpty() ? name + QStringLiteral(" needs a file name")
                                               : name + QStringLiteral(" is given twice");
                return options;
            }
            target = file;
        } else if (argument == kClick) {
            // The bound is checked before the next element is read, since --click may be the last
            // argument.
            if (i + 1 == arguments.size() || arguments[i + 1].isEmpty()) {
                options.error = QStringLiteral("--click needs the name of a button, e.g. Button9");
                return options;
            }
            // Clicks keep their command-line order and repeats: "--click Button9 --click=Button9"
            // gives two entries.
            options.clicks.append(arguments[++i]);
        } else if (argument.startsWith(kClick + QLatin1Char('='))) {
            // The name has 7 characters, so the button in "--click=Button9" starts at position 8.
            const QString button = argument.mid(kClick.size() + 1);
            if (button.isEmpty()) {
                options.error = QStringLiteral("--click needs the name of a button, e.g. Button9");
                return options;
            }
            options.clicks.append(button);
        } else {
            options.windowArguments.append(argument);
        }
    }
    // Checked after the loop because the options may come in either order. With all three given,
    // the first message wins; --record together with --virtual-printer is allowed.
    if (!options.recordFile.isEmpty() && !options.replayFile.isEmpty())
        options.error = QStringLiteral("--record and --replay are given together: choose one");
    else if (!options.replayFile.isEmpty() && options.virtualPrinter)
        options.error =
            QStringLiteral("--replay and --virtual-printer are given together: choose one");
    return options;
}

// The adjacent literals join into one string, so each line needs its own newline. Nothing ties
// this text to the parser: an option added or changed above must be changed here too.
QString ProgramHelpText() {
    return QStringLiteral(
        "Usage: KorvexFirmwareUpgrade [options] [firmware-file]\n"
        "\n"
        "Service tool for one USB laser printer or multifunction printer: reads the\n"
        "printer's identity, upgrades its firmware and changes its settings. A firmware\n"
        "file given here is used by the next Upgrade Firmware without asking.\n"
        "\n"
        "Options:\n"
        "  --virtual-printer   Work with a built-in demo printer instead of a plugged-in\n"
        "                      one, so that every command can be tried without hardware.\n"
        "                      Its temporary device tree is removed when the program\n"
        "                      ends (also on Ctrl+C).\n"
        "  --printer PRINTER   Work with this printer when several are plugged in: its\n"
        "                      device node (/dev/usb/lp1), its device path or its USB\n"
        "                      serial number, as \"korvex-firmware list\" shows them,\n"
        "                      or the serial number in its identity.\n"
        "                      Without it the window asks once when several of our\n"
        "                      printers are plugged in.\n"
        "  --record FILE       Note every step on the printer (the printers found, each\n"
        "                      request and answer, the firmware's sizes and SHA-256)\n"
        "                      in FILE, for a bug report. It holds the printer's serial\n"
        "                      number, MAC address and identity: see\n"
        "                      \"korvex-firmware redact\".\n"
        "  --replay FILE       Work with the printer recorded in FILE instead of the\n"
        "                      printers plugged in.\n"
        "  --click BUTTON      Once the window is shown, click the button named BUTTON\n"
        "                      (Button9 Get Printer ID, Button10 Upgrade Firmware,\n"
        "                      Button5/6/7 the settings; its tab comes to the front\n"
        "                      first). Repeat it to click several buttons in order;\n"
        "                      each click waits until its command has finished, a\n"
        "                      firmware transfer included. A dialog that opens\n"
        "                      meanwhile is cancelled and reported on stderr. Meant for\n"
        "                      tests and scripts without a display.\n"
        "  --quit-when-done    After the clicks, end the program. The event log goes to\n"
        "                      stdout line by line as it is written; at the end follow\n"
        "                      the identity text and the settings replies (lines\n"
        "                      starting \"Memo1: \" and \"Memo2: \").\n"
        "  -h, --help          Show this help.\n"
        "  --version           Show the program's name and version.\n"
        "  --                  End of options: a firmware file named like an option\n"
        "                      follows.\n"
        "\n"
        "Exit status:\n"
        "  0       With --quit-when-done: every clicked command ended as it should\n"
        "          (Get Printer ID read the identity text, Upgrade Firmware sent the\n"
        "          whole image, a settings command reached the printer and sent its\n"
        "          request) and no dialog opened. Otherwise: the window was closed.\n"
        "  1       The demo printer could not start, the --record or --replay file\n"
        "          could not be written or read (a recording cut short by a full disk\n"
        "          too), or with --quit-when-done: a command failed (no printer, a\n"
        "          refused or damaged file, a transfer that stopped), a button could\n"
        "          not be clicked, or a dialog opened and was cancelled.\n"
        "  2       The command line was not understood.\n"
        "  10      With --replay: the program did something the recording does not\n"
        "          have; the step is named on stderr.\n"
        "  128+N   Ended by signal N: 130 SIGINT (Ctrl+C), 143 SIGTERM, 129 SIGHUP.\n"
        "          A firmware transfer stops before its next block and is reported\n"
        "          as failed; the printer is closed first.\n"
        "\n"
        "Example without a display:\n"
        "  QT_QPA_PLATFORM=offscreen KorvexFirmwareUpgrade --virtual-printer \\\n"
        "      --click Button9 --click Button10 --quit-when-done image.bin\n");
}

// The newline is part of the text, so a caller can print it as it is.
QString ProgramVersionText() {
    return QString::fromLatin1(kApplicationTitle) + QLatin1Char('\n');
}
