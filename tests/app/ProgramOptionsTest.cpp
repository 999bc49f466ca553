#include <gtest/gtest.h>

#include "app/ProgramOptions.h"

namespace {

struct OptionsCase {
    const char* what;
    QStringList arguments;
    QStringList windowArguments;
    bool virtualPrinter;
    QStringList clicks;
    bool quitWhenDone;
};

TEST(ProgramOptions, OurOptionsLeaveTheFirmwareFileAsTheWindowsFirstArgument) {
    const QString program = QStringLiteral("KorvexFirmwareUpgrade");
    const OptionsCase cases[] = {
        {"no arguments", {program}, {program}, false, {}, false},
        {"demo printer before the file",
         {program, "--virtual-printer", "fw.bin"},
         {program, "fw.bin"},
         true,
         {},
         false},
        {"demo printer after the file",
         {program, "fw.bin", "--virtual-printer"},
         {program, "fw.bin"},
         true,
         {},
         false},
        {"clicks in order, both spellings",
         {program, "--click", "Button9", "--click=Button10", "--quit-when-done", "fw.bin"},
         {program, "fw.bin"},
         false,
         {"Button9", "Button10"},
         true},
        {"a click's button that looks like a file is still the button",
         {program, "--click", "fw.bin"},
         {program},
         false,
         {"fw.bin"},
         false},
        {"after -- everything is the window's",
         {program, "--", "--click", "--virtual-printer"},
         {program, "--click", "--virtual-printer"},
         false,
         {},
         false},
        {"an option we do not know stays for the window",
         {program, "-x", "fw.bin"},
         {program, "-x", "fw.bin"},
         false,
         {},
         false},
    };
    for (const OptionsCase& c : cases) {
        SCOPED_TRACE(c.what);
        const ProgramOptions options = ParseProgramOptions(c.arguments);
        EXPECT_EQ(options.windowArguments, c.windowArguments);
        EXPECT_EQ(options.virtualPrinter, c.virtualPrinter);
        EXPECT_EQ(options.clicks, c.clicks);
        EXPECT_EQ(options.quitWhenDone, c.quitWhenDone);
        EXPECT_TRUE(options.error.isEmpty()) << options.error.toStdString();
        EXPECT_FALSE(options.showHelp);
    }
}

TEST(ProgramOptions, AClickWithoutAButtonIsAnError) {
    for (const QStringList& arguments :
         {QStringList{"prog", "--click"}, QStringList{"prog", "--click="},
          QStringList{"prog", "--click", ""}}) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        EXPECT_FALSE(ParseProgramOptions(arguments).error.isEmpty());
    }
}

TEST(ProgramOptions, PrinterTakesItsChoiceInBothSpellingsAndNeedsOne) {
    const struct {
        QStringList arguments;
        QByteArray printer;  // empty: an error
        QStringList windowArguments;
    } cases[] = {
        {{"prog", "--printer", "VKX2500123", "fw.bin"}, "VKX2500123", {"prog", "fw.bin"}},
        {{"prog", "fw.bin", "--printer=/dev/usb/lp1"}, "/dev/usb/lp1", {"prog", "fw.bin"}},
        {{"prog", "--printer"}, "", {}},
        {{"prog", "--printer="}, "", {}},
        {{"prog", "--printer", ""}, "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const ProgramOptions options = ParseProgramOptions(c.arguments);
        EXPECT_EQ(options.printer, c.printer);
        EXPECT_EQ(options.error.isEmpty(), !c.printer.isEmpty());
        if (!c.printer.isEmpty()) {
            EXPECT_EQ(options.windowArguments, c.windowArguments);
        }
    }
}

TEST(ProgramOptions, HelpAndVersionAreAskedForOnlyBeforeTheEndOfOptions) {
    const struct {
        QStringList arguments;
        bool help;
        bool version;
    } cases[] = {
        {{"prog", "--help"}, true, false},
        {{"prog", "fw.bin", "-h"}, true, false},
        {{"prog", "--virtual-printer", "--version"}, false, true},
        {{"prog", "--", "--version"}, false, false},
        {{"prog", "--click", "--help"}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const ProgramOptions options = ParseProgramOptions(c.arguments);
        EXPECT_EQ(options.showHelp, c.help);
        EXPECT_EQ(options.showVersion, c.version);
    }
}

}  // namespace
