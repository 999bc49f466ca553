#include "cli/CommandLine.h"

#include <optional>

#include "core/ProgramVersion.h"

namespace {

// The commands, each with its synopsis and help.
struct CommandHelp {
    const char* name;
    const char* text;
};

constexpr CommandHelp kCommandHelp[] = {
    {"list",
     "Usage: korvex-firmware list [--json]\n"
     "\n"
     "Lists every USB printer interface found, in discovery order: its device node,\n"
     "USB vendor and product id, serial number, what it is (\"printer\": one this tool\n"
     "serves; \"boot-loader\": one of them waiting for firmware; \"other-make\"),\n"
     "its state (\"node\": opened through its printer node; without one, its path is\n"
     "usb:BUS-PORT and the state \"libusb\": opened through libusb, \"held\" by another\n"
     "program, \"no-access\" or \"no-driver\") and the USB product text. Nothing is\n"
     "opened and nothing is sent.\n"
     "\n"
     "  --json   One JSON array of objects with the keys \"path\", \"vendorId\",\n"
     "           \"productId\", \"serial\", \"product\", \"kind\" and \"state\" (strings;\n"
     "           empty when unknown).\n"
     "\n"
     "Exit status 3 when no printer interface is found.\n"},
    {"id",
     "Usage: korvex-firmware id [--save FILE | --save-dir DIR] [--json]\n"
     "\n"
     "Reads the printer's identity (serial number, model code, MAC address, firmware\n"
     "and engine versions, build, memory size, print name) with the same requests as\n"
     "the window's Get Printer ID, and prints the identity text (Base64) on stdout:\n"
     "the text the support desk asks for.\n"
     "\n"
     "  --save FILE     Also write the identity text to FILE, as Save ID to File does.\n"
     "  --save-dir DIR  Also write it into DIR as KorvexID_<serial>.txt.\n"
     "  --json          Print one JSON object instead: \"identity\" (the text) and the\n"
     "                  fields it holds: \"serialNumber\", \"modelCode\", \"macAddress\",\n"
     "                  \"firmwareVersion\", \"engineVersion\", \"build\", \"memorySize\",\n"
     "                  \"printName\".\n"
     "\n"
     "A printer in boot-loader mode has no identity to give (exit status 7).\n"},
    {"upgrade",
     "Usage: korvex-firmware upgrade FILE [--wait[=SECONDS]]\n"
     "\n"
     "Sends the firmware in FILE to the printer in 2048-byte blocks, as the window's\n"
     "Upgrade Firmware does: a packed \".fwr\" file is extracted first, any other file\n"
     "is sent as it is. Some models ask for a confirmation on their panel (\"Please,\n"
     "confirm firmware upgrade!\"): press the button when the display asks; the\n"
     "transfer does not wait for it. A printer in boot-loader mode takes the upgrade\n"
     "too. An empty file is refused and nothing is sent.\n"
     "\n"
     "The progress goes to stderr: on a terminal one line redrawn in place, otherwise\n"
     "one line per 10 %. Once all bytes are sent the printer writes its flash memory\n"
     "and restarts by itself: do not switch it off meanwhile. A transfer that stops\n"
     "half-way (cable, power, Ctrl+C) says how many bytes were sent; start the\n"
     "upgrade again with the same file.\n"
     "\n"
     "  --wait[=SECONDS]  After the transfer, wait (default 300 s) for the printer to\n"
     "                    restart, then read its firmware version and print\n"
     "                    \"Firmware before: X\" and \"Firmware now: Y\" on stdout. A\n"
     "                    printer that does not come back, comes back in boot-loader\n"
     "                    mode or with the old version fails with exit status 9.\n"},
    {"set-language",
     "Usage: korvex-firmware set-language N\n"
     "\n"
     "Sets the printer's panel language code to N (0 to 9; 2 is English, 9 Russian),\n"
     "as the window's Set Language Code does.\n"},
    {"print-page",
     "Usage: korvex-firmware print-page N\n"
     "\n"
     "Has the printer print its internal page N (0 to 9), as the window's Print\n"
     "Internal Page does. The printer sends no answer to this request.\n"},
    {"set-sleep",
     "Usage: korvex-firmware set-sleep MINUTES\n"
     "\n"
     "Sets the printer's sleep time to MINUTES (0 to 255), as the window's Set Sleep\n"
     "Time does, and prints the printer's reply (\"Set Sleep Time: \" and the reply in\n"
     "hexadecimal) on stdout.\n"},
    {"help",
     "Usage: korvex-firmware help [COMMAND]\n"
     "\n"
     "Shows the program's help, or the help of COMMAND.\n"},
};

const char* CommandHelpText(const QString& command) {
    for (const CommandHelp& help : kCommandHelp) {
        if (command == QLatin1String(help.name))
            return help.text;
    }
    return nullptr;
}

constexpr char kGlobalHelp[] =
    "Global options (before or after the command):\n"
    "  --printer PATH|SERIAL  Work with this printer: its device node (/dev/usb/lp1)\n"
    "                         or its USB serial number, as \"list\" shows them.\n"
    "                         Default: the first one found (said on stderr when\n"
    "                         there are several).\n"
    "  --virtual-printer      Work with a built-in demo printer instead of a real one.\n"
    "                         It restarts after an upgrade with a newer firmware\n"
    "                         version, so that \"upgrade --wait\" can be tried.\n"
    "  -q, --quiet            No event log, notes or progress on stderr; errors are\n"
    "                         still printed.\n"
    "  -v, --verbose          Also the trace lines of the printer exchanges.\n"
    "  --version              Show the program's name and version.\n"
    "  -h, --help             Show this help, or after a command that command's help.\n";

constexpr char kProgramHelp[] =
    "Usage: korvex-firmware [GLOBAL OPTIONS] COMMAND [OPTIONS] [ARGS]\n"
    "\n"
    "Service tool for USB laser printers and multifunction printers without a window:\n"
    "reads a printer's identity, upgrades its firmware and changes its settings, on a\n"
    "print server, over ssh or from a script.\n"
    "\n"
    "Commands:\n"
    "  list [--json]                 List the USB printers found (nothing is opened).\n"
    "  id [--save FILE | --save-dir DIR] [--json]\n"
    "                                Read the printer's identity text.\n"
    "  upgrade FILE [--wait[=SECONDS]]\n"
    "                                Send a firmware file (.fwr or raw image).\n"
    "  set-language N                Set the panel language code (0-9).\n"
    "  print-page N                  Print internal page N (0-9).\n"
    "  set-sleep MINUTES             Set the sleep time (0-255 minutes).\n"
    "  help [COMMAND]                Show this help, or a command's help.\n"
    "\n"
    "%1"
    "\n"
    "Results (identity text, printer list, replies) go to stdout; the event log goes\n"
    "to stderr, one line per message with its time stamp.\n"
    "\n"
    "Exit status:\n"
    "  0    Success.\n"
    "  1    Another failure (an unexpected error, an identity file not written), or\n"
    "       stdout or stderr could not be written (an upgrade still sends its whole\n"
    "       image first).\n"
    "  2    The command line was not understood.\n"
    "  3    No printer found, the printer is of another make, or it has no printer\n"
    "       node because the kernel's USB printer driver is not loaded.\n"
    "  4    No access to the printer device: add the user to the group \"lp\" (then\n"
    "       log in again) or install the udev rule shipped with the program.\n"
    "  5    The printer is busy: another program holds it.\n"
    "  6    Bad or unreadable firmware file (refused, damaged .fwr, extract error).\n"
    "  7    The printer did not answer, or its answer could not be read (or it was\n"
    "       disconnected during id); a printer in boot-loader mode for id and the\n"
    "       settings.\n"
    "  8    The firmware transfer failed.\n"
    "  9    Verification failed (upgrade --wait): the printer did not come back, came\n"
    "       back in boot-loader mode or with the old firmware version.\n"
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

// A whole number from `low` to `high`, in plain decimal digits.
std::optional<int> NumberIn(const QString& text, int low, int high) {
    if (text.isEmpty() || text.size() > 9)
        return std::nullopt;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    const int value = text.toInt();
    if (value < low || value > high)
        return std::nullopt;
    return value;
}

// What a command takes besides the global options.
struct CommandShape {
    const char* name;
    int arguments;
    bool json;
    bool save;
    bool wait;
};

constexpr CommandShape kShapes[] = {
    {"list", 0, true, false, false},        {"id", 0, true, true, false},
    {"upgrade", 1, false, false, true},     {"set-language", 1, false, false, false},
    {"print-page", 1, false, false, false}, {"set-sleep", 1, false, false, false},
    {"help", -1, false, false, false},
};

const CommandShape* ShapeOf(const QString& command) {
    for (const CommandShape& shape : kShapes) {
        if (command == QLatin1String(shape.name))
            return &shape;
    }
    return nullptr;
}

class Parser {
public:
    explicit Parser(const QStringList& arguments) : arguments_(arguments) {}

    CommandLine Parse();

private:
    bool Fail(const QString& error) {
        if (line_.error.isEmpty())
            line_.error = error;
        return false;
    }
    // The value of an option given as "--name=value" or "--name value".
    std::optional<QString> ValueOf(const QString& name, const std::optional<QString>& inlineValue);
    bool TakeOption(const QString& argument);
    bool TakeWord(const QString& word);
    bool Check();

    const QStringList& arguments_;
    qsizetype next_ = 0;
    CommandLine line_;
    QStringList words_;  // the command's arguments
    bool quiet_ = false;
    bool verbose_ = false;
    bool jsonGiven_ = false;
    bool saveGiven_ = false;
    bool waitGiven_ = false;
    bool printerGiven_ = false;
};

std::optional<QString> Parser::ValueOf(const QString& name,
                                       const std::optional<QString>& inlineValue) {
    if (inlineValue) {
        if (inlineValue->isEmpty()) {
            Fail(QStringLiteral("option %1 needs a value").arg(name));
            return std::nullopt;
        }
        return inlineValue;
    }
    if (next_ >= arguments_.size() || arguments_[next_].isEmpty()) {
        Fail(QStringLiteral("option %1 needs a value").arg(name));
        return std::nullopt;
    }
    return arguments_[next_++];
}

bool Parser::TakeOption(const QString& argument) {
    QString name = argument;
    std::optional<QString> inlineValue;
    if (argument.startsWith(QStringLiteral("--"))) {
        const qsizetype equals = argument.indexOf(u'=');
        if (equals > 0) {
            name = argument.left(equals);
            inlineValue = argument.mid(equals + 1);
        }
    }
    const auto flag = [&](bool& target) {
        if (inlineValue)
            return Fail(QStringLiteral("option %1 takes no value").arg(name));
        target = true;
        return true;
    };

    if (name == QStringLiteral("-h") || name == QStringLiteral("--help"))
        return flag(line_.showHelp);
    if (name == QStringLiteral("--version"))
        return flag(line_.showVersion);
    if (name == QStringLiteral("-q") || name == QStringLiteral("--quiet"))
        return flag(quiet_);
    if (name == QStringLiteral("-v") || name == QStringLiteral("--verbose"))
        return flag(verbose_);
    if (name == QStringLiteral("--virtual-printer"))
        return flag(line_.virtualPrinter);
    if (name == QStringLiteral("--json"))
        return flag(jsonGiven_);
    // An option that takes one value, given twice, would silently lose the first: say so.
    const auto once = [&](bool& given) {
        if (given)
            return Fail(QStringLiteral("%1 is given twice: give it once").arg(name));
        given = true;
        return true;
    };
    if (name == QStringLiteral("--printer")) {
        const std::optional<QString> value = ValueOf(name, inlineValue);
        if (!value || !once(printerGiven_))
            return false;
        line_.printer = value->toLocal8Bit();
        return true;
    }
    if (name == QStringLiteral("--save") || name == QStringLiteral("--save-dir")) {
        const std::optional<QString> value = ValueOf(name, inlineValue);
        if (!value)
            return false;
        QString& target = name == QStringLiteral("--save") ? line_.saveFile : line_.saveDir;
        if (!target.isNull())
            return Fail(QStringLiteral("%1 is given twice: give it once").arg(name));
        if (saveGiven_)
            return Fail(QStringLiteral("--save and --save-dir are given together: choose one"));
        saveGiven_ = true;
        target = *value;
        return true;
    }
    if (name == QStringLiteral("--wait")) {
        // Only "--wait=SECONDS": a word after "--wait" is the firmware file.
        if (!once(waitGiven_))
            return false;
        if (!inlineValue) {
            line_.waitSeconds = kDefaultWaitSeconds;
            return true;
        }
        const std::optional<int> seconds = NumberIn(*inlineValue, 1, kMaxWaitSeconds);
        if (!seconds) {
            return Fail(QStringLiteral("--wait takes a number of seconds from 1 to %1, not \"%2\"")
                            .arg(kMaxWaitSeconds)
                            .arg(*inlineValue));
        }
        line_.waitSeconds = *seconds;
        return true;
    }
    return Fail(QStringLiteral("unknown option \"%1\"").arg(argument));
}

bool Parser::TakeWord(const QString& word) {
    if (!line_.command.isEmpty()) {
        words_.append(word);
        return true;
    }
    if (ShapeOf(word) == nullptr)
        return Fail(QStringLiteral("unknown command \"%1\"").arg(word));
    line_.command = word;
    return true;
}

bool Parser::Check() {
    if (quiet_ && verbose_)
        return Fail(QStringLiteral("--quiet and --verbose are given together: choose one"));
    line_.verbosity = quiet_ ? Verbosity::Quiet : verbose_ ? Verbosity::Verbose : Verbosity::Normal;

    const QString& command = line_.command;
    if (command == QStringLiteral("help")) {
        if (words_.size() > 1)
            return Fail(QStringLiteral("help takes one command at most"));
        line_.showHelp = true;
        line_.helpTopic = words_.value(0);
        if (!line_.helpTopic.isEmpty() && CommandHelpText(line_.helpTopic) == nullptr)
            return Fail(QStringLiteral("unknown command \"%1\"").arg(line_.helpTopic));
        return true;
    }
    // Help and version answer whatever else stands on the command line.
    if (line_.showHelp) {
        line_.helpTopic = command;
        return true;
    }
    if (line_.showVersion)
        return true;
    if (command.isEmpty())
        return Fail(QStringLiteral("no command given"));

    const CommandShape& shape = *ShapeOf(command);
    if (jsonGiven_ && !shape.json)
        return Fail(QStringLiteral("%1 has no option --json").arg(command));
    if (saveGiven_ && !shape.save)
        return Fail(QStringLiteral("%1 has no option --save or --save-dir").arg(command));
    if (waitGiven_ && !shape.wait)
        return Fail(QStringLiteral("%1 has no option --wait").arg(command));
    line_.json = jsonGiven_;
    if (words_.size() != shape.arguments) {
        if (words_.size() > shape.arguments) {
            return Fail(QStringLiteral("%1 does not take \"%2\"")
                            .arg(command, words_.value(shape.arguments)));
        }
        const char* wanted = command == QStringLiteral("upgrade")      ? "a firmware file"
                             : command == QStringLiteral("set-sleep")  ? "the sleep time in minutes"
                             : command == QStringLiteral("print-page") ? "a page number"
                                                                       : "a language code";
        return Fail(QStringLiteral("%1 needs %2").arg(command, QLatin1String(wanted)));
    }

    if (command == QStringLiteral("upgrade")) {
        line_.firmwareFile = words_.first();
        return true;
    }
    const int high = command == QStringLiteral("set-sleep") ? 255 : 9;
    if (shape.arguments == 1) {
        const std::optional<int> value = NumberIn(words_.first(), 0, high);
        if (!value) {
            return Fail(QStringLiteral("%1 takes a number from 0 to %2, not \"%3\"")
                            .arg(command)
                            .arg(high)
                            .arg(words_.first()));
        }
        line_.value = *value;
    }
    return true;
}

CommandLine Parser::Parse() {
    bool optionsEnded = false;
    while (next_ < arguments_.size()) {
        const QString& argument = arguments_[next_++];
        bool taken;
        if (optionsEnded || argument == u'-' || !argument.startsWith(u'-')) {
            taken = TakeWord(argument);
        } else if (argument == QStringLiteral("--")) {
            optionsEnded = true;
            taken = true;
        } else {
            taken = TakeOption(argument);
        }
        if (!taken)
            return line_;
    }
    Check();
    return line_;
}

}  // namespace

CommandLine ParseCommandLine(const QStringList& arguments) {
    return Parser(arguments).Parse();
}

QString HelpText(const QString& command) {
    if (command.isEmpty())
        return QString::fromLatin1(kProgramHelp).arg(QLatin1String(kGlobalHelp));
    const char* text = CommandHelpText(command);
    if (text == nullptr)
        return {};
    return QString::fromLatin1(text) + u'\n' + QLatin1String(kGlobalHelp);
}

QString VersionText() {
    return QStringLiteral("korvex-firmware ") + QLatin1String(kProgramVersion) + u'\n';
}
