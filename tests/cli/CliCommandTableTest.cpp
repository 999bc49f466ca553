// The command table against what a technician reads and types: each command's own help, the
// manual page and the bash completion must know every command and option the parser takes.

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "cli/CommandTable.h"

namespace {

const QString kSourceDir = QStringLiteral(KORVEX_SOURCE_DIR);

// The long options the parser accepts after `command`, besides the global ones.
QStringList OptionsOf(const CommandDefinition& command) {
    QStringList options;
    if (command.options.save)
        options << QStringLiteral("--save") << QStringLiteral("--save-dir");
    if (command.options.wait)
        options << QStringLiteral("--wait");
    if (command.options.json)
        options << QStringLiteral("--json");
    if (command.options.all)
        options << QStringLiteral("--all");
    if (command.options.unlessVersion)
        options << QStringLiteral("--unless-version");
    if (command.options.yes)
        options << QStringLiteral("--yes");
    if (command.options.force)
        options << QStringLiteral("--force");
    return options;
}

// Names sorted and one space apart, for comparing sets with a readable failure.
std::string Listed(QStringList names) {
    names.sort();
    names.removeDuplicates();
    return names.join(u' ').toStdString();
}

// The long options a help text describes: those that begin a line ("  --json   One ...").
QStringList OptionsDescribedIn(const QString& help) {
    static const QRegularExpression described(QStringLiteral("^ +(--[a-z][a-z-]*)"),
                                              QRegularExpression::MultilineOption);
    QStringList options;
    for (auto match = described.globalMatch(help); match.hasNext();)
        options.append(match.next().captured(1));
    return options;
}

// The manual page's source with its escaped hyphens ("\-\-json") as typed.
QString ManualPage() {
    QFile file(kSourceDir + QStringLiteral("/packaging/korvex-firmware.1.in"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    return QString::fromUtf8(file.readAll()).replace(QStringLiteral("\\-"), QStringLiteral("-"));
}

// What the bash completion offers for `words`, the last being the word completed; called as
// bash calls it, in an empty folder so that no file name is offered.
QStringList Completions(const QStringList& words) {
    const QTemporaryDir folder;
    QProcess bash;
    bash.setWorkingDirectory(folder.path());
    bash.start(
        QStringLiteral("bash"),
        QStringList{QStringLiteral("--norc"), QStringLiteral("--noprofile"), QStringLiteral("-c"),
                    QStringLiteral("source \"$0\" || exit 1\n"
                                   "COMP_WORDS=(\"$@\")\n"
                                   "COMP_CWORD=$(($# - 1))\n"
                                   "COMP_LINE=\"$*\"\n"
                                   "COMP_POINT=${#COMP_LINE}\n"
                                   "_korvex_firmware\n"
                                   "printf '%s\\n' \"${COMPREPLY[@]}\""),
                    kSourceDir + QStringLiteral("/packaging/korvex-firmware.bash-completion"),
                    QStringLiteral("korvex-firmware")} +
            words);
    EXPECT_TRUE(bash.waitForFinished(10000)) << "bash did not run";
    EXPECT_EQ(bash.exitCode(), 0) << bash.readAllStandardError().toStdString();
    return QString::fromUtf8(bash.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

TEST(CliCommandTable, EachCommandsHelpDescribesWhatItsParserTakes) {
    for (const CommandDefinition& command : Commands()) {
        SCOPED_TRACE(command.name);
        const QStringList options = OptionsOf(command);
        EXPECT_EQ(Listed(OptionsDescribedIn(QLatin1String(command.help))), Listed(options));
        for (const QString& option : options)
            EXPECT_TRUE(QLatin1String(command.synopsis).contains(option)) << option.toStdString();

        if (command.argument.kind == CommandArgument::Kind::Number) {
            const int low = command.argument.low;
            const int high = command.argument.high;
            EXPECT_TRUE(
                QLatin1String(command.help).contains(QStringLiteral("%1 to %2").arg(low).arg(high)))
                << command.help;
            EXPECT_TRUE(
                QLatin1String(command.summary).contains(QStringLiteral("%1-%2").arg(low).arg(high)))
                << command.summary;
        }
    }
}

TEST(CliCommandTable, TheManualPageAndTheCompletionKnowEveryCommandAndOption) {
    const QString page = ManualPage();
    QStringList names;
    for (const CommandDefinition& command : Commands()) {
        SCOPED_TRACE(command.name);
        names.append(QLatin1String(command.name));
        const QRegularExpression described(
            QStringLiteral("^\\.B[RI]? %1( |$)").arg(QRegularExpression::escape(command.name)),
            QRegularExpression::MultilineOption);
        EXPECT_TRUE(page.contains(described)) << "the manual page does not describe it";

        const QStringList offered = Completions({QLatin1String(command.name), "--"});
        for (const QString& option : OptionsOf(command)) {
            EXPECT_TRUE(page.contains(option))
                << "the manual page does not name " << option.toStdString();
            EXPECT_TRUE(offered.contains(option))
                << "the completion does not offer " << option.toStdString();
        }
        // The values offered for a number are values the parser takes.
        if (command.argument.kind == CommandArgument::Kind::Number) {
            const QStringList values = Completions({QLatin1String(command.name), ""});
            EXPECT_FALSE(values.isEmpty());
            for (const QString& value : values) {
                bool isNumber = false;
                const int number = value.toInt(&isNumber);
                EXPECT_TRUE(isNumber && number >= command.argument.low &&
                            number <= command.argument.high)
                    << value.toStdString();
            }
        }
    }
    // No more and no fewer commands than the program has.
    EXPECT_EQ(Listed(Completions({""})), Listed(names));
    EXPECT_EQ(Listed(Completions({"help", ""})), Listed(names));
}

}  // namespace
