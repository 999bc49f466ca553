#include "cli/CommandLine.h"

#include <optional>

#include "cli/CommandTable.h"

namespace {

// A whole number from `low` to `high`, in plain decimal digits.
std::optional<int> NumberIn(const QString& text, int low, int high) {
    // Nine digits at most (999999999) fit an int, so toInt below cannot overflow. Empty text is
    // refused here because toInt would give 0 for it, which a range such as 0 to 9 would let
    // through.
    if (text.isEmpty() || text.size() > 9)
        return std::nullopt;
    for (const QChar c : text) {
        // Only ASCII digits pass: a sign, a space or a digit of another script is refused. Leading
        // zeros are fine: "007" is 7.
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    const int value = text.toInt();
    if (value < low || value > high)
        return std::nullopt;
    return value;
}

class Parser {
public:
    explicit Parser(const QStringList& arguments) : arguments_(arguments) {}

    CommandLine Parse();

private:
    // Returns false so that a step can report and fail in one statement. The first error stays; a
    // later one would not replace it.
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
    // The help command's word: the command whose help to show, if any.
    bool TakeHelpTopic();
    // The command's argument, checked against what it takes.
    bool TakeArgument();

    const QStringList& arguments_;
    qsizetype next_ = 0;
    CommandLine line_;
    const CommandDefinition* command_ = nullptr;
    QStringList words_;  // the command's arguments
    bool quiet_ = false;
    bool verbose_ = false;
    bool jsonGiven_ = false;
    bool saveGiven_ = false;
    bool waitGiven_ = false;
    bool waitValued_ = false;  // --wait=SECONDS rather than --wait
    bool allGiven_ = false;
    bool yesGiven_ = false;
    bool unlessGiven_ = false;
    bool forceGiven_ = false;
    bool recordGiven_ = false;
    bool replayGiven_ = false;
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
    // The next argument is taken as it stands, even when it begins with "-": "--printer --json"
    // chooses a printer called "--json".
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
    if (name == QStringLiteral("--all"))
        return flag(allGiven_);
    if (name == QStringLiteral("-y") || name == QStringLiteral("--yes"))
        return flag(yesGiven_);
    if (name == QStringLiteral("--force"))
        return flag(forceGiven_);
    // An option that takes one value, given twice, would silently lose the first: say so.
    const auto once = [&](bool& given) {
        if (given)
            return Fail(QStringLiteral("%1 is given twice: give it once").arg(name));
        given = true;
        return true;
    };
    // Whether the command takes it more than once is known once the command is.
    if (name == QStringLiteral("--printer")) {
        const std::optional<QString> value = ValueOf(name, inlineValue);
        if (!value)
            return false;
        line_.printers.append(value->toLocal8Bit());
        return true;
    }
    if (name == QStringLiteral("--unless-version")) {
        const std::optional<QString> value = ValueOf(name, inlineValue);
        if (!value || !once(unlessGiven_))
            return false;
        line_.unlessVersion = *value;
        return true;
    }
    if (name == QStringLiteral("--record") || name == QStringLiteral("--replay")) {
        const bool record = name == QStringLiteral("--record");
        const std::optional<QString> value = ValueOf(name, inlineValue);
        if (!value || !once(record ? recordGiven_ : replayGiven_))
            return false;
        (record ? line_.recordFile : line_.replayFile) = *value;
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
        waitValued_ = true;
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

// The first word has to be a command. Later ones are only collected, because how many fit depends
// on the command's kind of argument, which TakeArgument or TakeHelpTopic checks.
bool Parser::TakeWord(const QString& word) {
    if (command_ != nullptr) {
        words_.append(word);
        return true;
    }
    command_ = FindCommand(word);
    if (command_ == nullptr)
        return Fail(QStringLiteral("unknown command \"%1\"").arg(word));
    line_.command = word;
    return true;
}

bool Parser::Check() {
    if (quiet_ && verbose_)
        return Fail(QStringLiteral("--quiet and --verbose are given together: choose one"));
    line_.verbosity = quiet_ ? Verbosity::Quiet : verbose_ ? Verbosity::Verbose : Verbosity::Normal;
    if (recordGiven_ && replayGiven_)
        return Fail(QStringLiteral("--record and --replay are given together: choose one"));
    // A replay is the printer: there is no other one to work with.
    if (replayGiven_ && line_.virtualPrinter)
        return Fail(
            QStringLiteral("--replay and --virtual-printer are given together: choose one"));

    line_.json = jsonGiven_;
    // The help command shows its help whatever else stands on the command line.
    if (command_ != nullptr && command_->argument.kind == CommandArgument::Kind::HelpCommand)
        return TakeHelpTopic();
    // So do help and version.
    if (line_.showHelp) {
        line_.helpTopic = line_.command;
        return true;
    }
    if (line_.showVersion)
        return true;
    if (command_ == nullptr)
        return Fail(QStringLiteral("no command given"));

    const CommandOptions& takes = command_->options;
    if (jsonGiven_ && !takes.json)
        return Fail(QStringLiteral("%1 has no option --json").arg(line_.command));
    if (saveGiven_ && !takes.save)
        return Fail(QStringLiteral("%1 has no option --save or --save-dir").arg(line_.command));
    if (waitGiven_ && !takes.wait)
        return Fail(QStringLiteral("%1 has no option --wait").arg(line_.command));
    if (yesGiven_ && !takes.yes)
        return Fail(QStringLiteral("%1 has no option --yes").arg(line_.command));
    line_.yes = yesGiven_;
    if (allGiven_ && !takes.all)
        return Fail(QStringLiteral("%1 has no option --all").arg(line_.command));
    if (unlessGiven_ && !takes.unlessVersion)
        return Fail(QStringLiteral("%1 has no option --unless-version").arg(line_.command));
    if (forceGiven_ && !takes.force)
        return Fail(QStringLiteral("%1 has no option --force").arg(line_.command));
    if (line_.printers.size() > 1 && !takes.severalPrinters)
        return Fail(QStringLiteral("--printer is given twice: give it once"));
    if (allGiven_ && !line_.printers.isEmpty())
        return Fail(QStringLiteral("--all and --printer are given together: choose one"));
    line_.printer = line_.printers.value(0);
    line_.allPrinters = allGiven_;
    line_.force = forceGiven_;
    // A recording follows one printer's exchanges in order; several at once would interleave.
    const bool several = allGiven_ || line_.printers.size() > 1 ||
                         (takes.severalPrinters && !command_->usesOnePrinter);
    if (several && (recordGiven_ || replayGiven_))
        return Fail(QStringLiteral("%1 with several printers cannot be %2: name one printer")
                        .arg(line_.command, recordGiven_ ? QStringLiteral("recorded")
                                                         : QStringLiteral("replayed")));
    line_.json = jsonGiven_;
    return TakeArgument();
}

bool Parser::TakeHelpTopic() {
    if (words_.size() > 1)
        return Fail(QStringLiteral("%1 takes one command at most").arg(line_.command));
    line_.showHelp = true;
    // value(0) gives a null string when there is no word, where first() would need one.
    line_.helpTopic = words_.value(0);
    if (!line_.helpTopic.isEmpty() && FindCommand(line_.helpTopic) == nullptr)
        return Fail(QStringLiteral("unknown command \"%1\"").arg(line_.helpTopic));
    return true;
}

bool Parser::TakeArgument() {
    const CommandArgument& argument = command_->argument;
    const qsizetype wanted = argument.kind == CommandArgument::Kind::None ? 0 : 1;
    if (words_.size() > wanted) {
        // "--wait 20": the seconds belong to the option, written as one word.
        const QString extra = words_.value(wanted);
        if (waitGiven_ && !waitValued_ && NumberIn(extra, 1, kMaxWaitSeconds))
            return Fail(QStringLiteral("%1 does not take \"%2\": to wait %2 seconds, write "
                                       "--wait=%2")
                            .arg(line_.command, extra));
        return Fail(QStringLiteral("%1 does not take \"%2\"").arg(line_.command, extra));
    }
    if (words_.size() < wanted)
        return Fail(
            QStringLiteral("%1 needs %2").arg(line_.command, QLatin1String(argument.missing)));

    switch (argument.kind) {
        case CommandArgument::Kind::None:
        case CommandArgument::Kind::HelpCommand:
            return true;
        case CommandArgument::Kind::FirmwareFile:
            line_.firmwareFile = words_.first();
            return true;
        case CommandArgument::Kind::Recording:
            line_.recording = words_.first();
            return true;
        case CommandArgument::Kind::Number: {
            const std::optional<int> value = NumberIn(words_.first(), argument.low, argument.high);
            if (!value) {
                return Fail(QStringLiteral("%1 takes a number from %2 to %3, not \"%4\"")
                                .arg(line_.command)
                                .arg(argument.low)
                                .arg(argument.high)
                                .arg(words_.first()));
            }
            line_.value = *value;
            return true;
        }
    }
    return true;
}

CommandLine Parser::Parse() {
    bool optionsEnded = false;
    while (next_ < arguments_.size()) {
        const QString& argument = arguments_[next_++];
        bool taken;
        // A lone "-" is a word, and so is everything after "--". A file name that begins with "-"
        // gets through that way: "upgrade -- -x.fwr".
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
    // The result is not needed here: a failure already stands in line_.error, which is what the
    // caller reads.
    Check();
    return line_;
}

}  // namespace

CommandLine ParseCommandLine(const QStringList& arguments) {
    return Parser(arguments).Parse();
}
