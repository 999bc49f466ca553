// The settings requests as operations on a printer link, without a window or a device: the
// virtual printer's protocol side answers through a scripted link.

#include <gtest/gtest.h>

#include "acl/AclCommand.h"
#include "acl/OidValues.h"
#include "settings/PrinterSettings.h"
#include "support/ScriptedLink.h"
#include "virtual_printer/AclPrinter.h"

namespace {

// A printer that answers, one that misses the request and one that takes nothing: the answer
// the settings box shows, and what the link says went back and forth (how the command line
// tells silence).
TEST(SettingsOperation, EachSettingGivesItsAnswerOrItsEmptyAnswer) {
    enum class Printer { Answers, Silent, TakesNothing };
    const struct {
        const char* what;
        Printer printer;
        std::function<QByteArray(PrinterLink&)> run;
        QByteArray answer;
        bool requestTaken;
        bool answered;
    } cases[] = {
        {"sleep time", Printer::Answers, [](PrinterLink& l) { return SetSleepTime(l, 15); },
         "Set Sleep Time: 0000", true, true},
        {"page counters", Printer::Answers, [](PrinterLink& l) { return ClearPageCounters(l); },
         "Clear Page Counter: OK", true, true},
        {"sleep time, missed", Printer::Silent, [](PrinterLink& l) { return SetSleepTime(l, 15); },
         "Set Sleep Time: ", true, false},
        {"language, nothing taken", Printer::TakesNothing,
         [](PrinterLink& l) {
             SetLanguageCode(l, 3);
             return QByteArray();
         },
         "", false, false},
        {"internal page, nothing taken", Printer::TakesNothing,
         [](PrinterLink& l) {
             PrintInternalPage(l, 1);
             return QByteArray();
         },
         "", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AclPrinter printer;
        ScriptedLink link;
        link.printer = &printer;
        if (c.printer == Printer::Silent)
            printer.SetSilentAt(1);
        link.takesRequests = c.printer != Printer::TakesNothing;

        EXPECT_EQ(c.run(link), c.answer);
        EXPECT_EQ(link.Moved().written > 0, c.requestTaken);
        EXPECT_EQ(link.Moved().read > 0, c.answered);
        EXPECT_EQ(printer.Requests().size(), c.requestTaken ? 1 : 0);
        if (!c.answered) {
            EXPECT_EQ(link.Failure().kind, FailureKind::Silent)
                << link.Failure().text.toStdString();
        }
    }
}

}  // namespace
