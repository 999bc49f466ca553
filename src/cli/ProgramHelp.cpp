#include "cli/ProgramHelp.h"

#include <QJsonObject>

#include "cli/CommandLine.h"
#include "cli/CommandTable.h"
#include "cli/Commands.h"
#include "cli/Console.h"
#include "cli/ExitCodes.h"
#include "core/ProgramVersion.h"

namespace {

// The program's help before its list of commands.
constexpr char kProgramIntroduction[] =
    "Usage: korvex-firmware [GLOBAL OPTIONS] COMMAND [OPTIONS] [ARGS]\n"
    "\n"
    "Service tool for USB laser printers and multifunction printers without a window:\n"
    "reads a printer's identity, upgrades its firmware and changes its settings, on a\n"
    "print server, over ssh or from a script.\n"
    "\n"
    "Commands:\n";

// The global options: in the program's help and at the end of each command's.
constexpr char kGlobalHelp[] =
    "Global options (before or after the command):\n"
    "  --printer PATH|SERIAL  Work with this printer: its device path (/dev/usb/lp1,\n"
    "                         or usb:1-4 for one reached through libusb) or its USB\n"
    "                         serial number, as \"list\" shows them, or the serial\n"
    "                         number in its identity.\n"
    "                         Default: the first one found (said on stderr when\n"
    "                         there are several). upgrade and inventory take it\n"
    "                         several times, for each printer named.\n"
    "  --virtual-printer      Work with a built-in demo printer instead of a real one.\n"
    "                         It restarts after an upgrade with a newer firmware\n"
    "                         version, so that \"upgrade --wait\" can be tried.\n"
    "  --record FILE          Write every step on the printer (printers found, each\n"
    "                         request and answer, failures) to FILE as it happens,\n"
    "                         for a bug report. FILE holds the printer's serial\n"
    "                         number, MAC address and identity (\"redact\" replaces\n"
    "                         the first two). Firmware blocks are kept as their\n"
    "                         sizes and SHA-256 only.\n"
    "  --replay FILE          Work with the printer recorded in FILE instead of a\n"
    "                         real one: the command runs as it ran when recorded.\n"
    "  -q, --quiet            No event log, notes, progress or demo printer lines on\n"
    "                         stderr; errors are still printed.\n"
    "  -v, --verbose          Also the trace lines of the printer exchanges.\n"
    "  --version              Show the program's name and version.\n"
    "  -h, --help             Show this help, or after a command that command's help.\n";

// The program's help after the global options: where the outputs go, the exit statuses, examples.
constexpr char kProgramClosing[] =
    "Results (identity text, printer list, replies) go to stdout; the event log goes\n"
    "to stderr, one line per message with its time stamp.\n"
    "\n"
    "Exit status:\n"
    "  0    Success.\n"
    "  1    Another failure (an unexpected error, an identity file not written, the\n"
    "       upgrade history not read), or stdout or stderr could not be written (an\n"
    "       upgrade still sends its whole image first).\n"
    "  2    The command line was not understood.\n"
    "  3    No printer found, the chosen one is not there, it is of another make,\n"
    "       or it has neither a printer node nor a USB device node to be reached by\n"
    "       (state \"no-driver\" in \"list\").\n"
    "  4    No access to the printer's node, or to its USB device node when it has\n"
    "       no printer node (state \"no-access\"): install the udev rule shipped with\n"
    "       the program, or for the printer node add the user to the group \"lp\"\n"
    "       (then log in again).\n"
    "  5    The printer is busy: another program holds it, through its printer node\n"
    "       or through libusb (state \"held\": usually ipp-usb or the print system),\n"
    "       or another kernel driver holds it.\n"
    "  6    Bad or unreadable firmware file (refused, damaged .fwr, extract error).\n"
    "  7    The printer did not answer, or its answer could not be read (or it was\n"
    "       disconnected during id); a printer in boot-loader mode for id and the\n"
    "       settings.\n"
    "  8    The firmware transfer failed.\n"
    "  9    Verification failed (upgrade --wait): the printer did not come back, came\n"
    "       back in boot-loader mode or with the old firmware version.\n"
    "  10   Replay (--replay): the program did something other than the recording\n"
    "       (another request, another firmware image, a step more or less); the\n"
    "       line \"replay: ...\" names the step and the difference.\n"
    "  129  Ended by SIGHUP (the terminal or ssh connection went away).\n"
    "  130  Ended by SIGINT (Ctrl+C).\n"
    "  143  Ended by SIGTERM. Each way a transfer stops between two blocks, says\n"
    "       how many bytes were sent and closes the printer: start the upgrade\n"
    "       again. A second signal ends the program at once.\n"
    "\n"
    "Examples:\n"
    "  korvex-firmware list\n"
    "  korvex-firmware id --save-dir ~/ids\n"
    "  korvex-firmware --printer VKX2500123 upgrade P2500.fwr --wait\n"
    "  korvex-firmware --virtual-printer upgrade image.bin --wait=60\n";

// Where the commands' summaries start in the program's help; a longer usage stands on a line of
// its own.
constexpr qsizetype kSummaryColumn = 32;

// The command's name and what follows it on its usage line.
QString UsageOf(const CommandDefinition& command) {
    // The table's texts are read as Latin-1, one character per byte. They have to stay ASCII: a
    // UTF-8 "é" would show as two characters and also count as two in the column width.
    QString usage = QLatin1String(command.name);
    // A command without arguments has an empty synopsis, not a null one, since the pointer is read
    // here unchecked. The test keeps a trailing blank off its usage line.
    if (*command.synopsis != '\0')
        usage += u' ' + QLatin1String(command.synopsis);
    return usage;
}

// The commands' lines in the program's help: each usage with its summary, at least two spaces
// apart.
QString CommandOverview() {
    // Commands appear in the table's order; nothing is sorted here.
    QString overview;
    for (const CommandDefinition& command : Commands()) {
        // The indent is part of the measured width, so name and synopsis together have 28
        // characters before the summary moves to the next line.
        const QString usage = QStringLiteral("  ") + UsageOf(command);
        // The 2 is the smallest gap before the summary. A usage of 30 characters, indent included,
        // is padded to 32 and keeps its summary beside it; one of 31 would leave a single blank,
        // so it ends its line and the summary starts below, after 32 blanks.
        if (usage.size() + 2 <= kSummaryColumn)
            overview += usage.leftJustified(kSummaryColumn);
        else
            overview += usage + u'\n' + QString(kSummaryColumn, u' ');
        // Summaries are not wrapped: a line break inside one would continue at the left margin
        // instead of in the summary column.
        overview += QLatin1String(command.summary) + u'\n';
    }
    return overview;
}

}  // namespace

QString HelpText(const QString& command) {
    if (command.isEmpty()) {
        // Each block already ends its last line, so the single line feeds added between them come
        // out as blank lines.
        return QLatin1String(kProgramIntroduction) + CommandOverview() + u'\n' +
               QLatin1String(kGlobalHelp) + u'\n' + QLatin1String(kProgramClosing);
    }
    const CommandDefinition* definition = FindCommand(command);
    // An unknown name gives an empty string, which no known command does, so a caller can tell the
    // two apart with isEmpty().
    if (definition == nullptr)
        return {};
    // The global options are repeated after each command's own help, because they are accepted
    // after the command too.
    return QStringLiteral("Usage: korvex-firmware ") + UsageOf(*definition) +
           QStringLiteral("\n\n") + QLatin1String(definition->help) + u'\n' +
           QLatin1String(kGlobalHelp);
}

QString VersionText() {
    // Ends with its own line feed, like the help texts, so it suits PrintResultText, which adds
    // nothing.
    return QStringLiteral("korvex-firmware ") + QLatin1String(kProgramVersion) + u'\n';
}

int RunHelp(const CommandLine& line) {
    if (line.json)
        PrintJson(QJsonObject{{QStringLiteral("help"), HelpText(line.helpTopic)}});
    else
        PrintResultText(HelpText(line.helpTopic));
    return kExitSuccess;
}
