// The identity collection as an operation on a printer session, without a window or a device:
// the virtual printer's protocol side answers through a scripted link.

#include <gtest/gtest.h>

#include "acl/OidValues.h"
#include "identity/IdentityCollection.h"
#include "support/LogLines.h"
#include "support/ScriptedLink.h"
#include "usb/PrinterSession.h"
#include "virtual_printer/AclPrinter.h"

namespace {

// What one collection left behind, copied out so that it can be checked after the printer and the
// session are gone. The serial numbers are kept as a list so that a second handover would show.
struct Outcome {
    std::optional<IdentityReadout> readout;
    IdentityMiss miss = IdentityMiss::None;
    QList<QByteArray> serialsHanded;
    int requests = 0;
    QStringList log;
};

Outcome Collect(const std::function<void(AclPrinter&, ScriptedLink&)>& arrange) {
    AclPrinter printer;
    LogCapture log;
    auto link = std::make_unique<ScriptedLink>(log.Context());
    link->printer = &printer;
    arrange(printer, *link);
    PrinterSession session(log.Printers(), std::move(link), UsbPrinterInfo{});
    Outcome outcome;
    IdentityWatch watch;
    watch.serialRead = [&outcome](const QByteArray& serial) {
        outcome.serialsHanded.append(serial);
    };
    outcome.readout = CollectIdentity(session.Link(), watch, &outcome.miss);
    outcome.requests = int(printer.Requests().size());
    outcome.log = log.Messages();
    return outcome;
}

TEST(IdentityOperation, AHealthyPrinterGivesItsIdentityAndItsSerialNumberOnce) {
    const Outcome outcome = Collect([](AclPrinter&, ScriptedLink&) {});
    ASSERT_TRUE(outcome.readout);
    EXPECT_EQ(outcome.miss, IdentityMiss::None);
    EXPECT_EQ(outcome.serialsHanded, QList<QByteArray>{"VKX2500123"});
    EXPECT_EQ(outcome.readout->fields.serialNumber, "VKX2500123");
    EXPECT_EQ(outcome.readout->fields.firmwareVersion, "V2.0.17");
    EXPECT_EQ(outcome.readout->fields.build, "B2417");
    EXPECT_TRUE(
        outcome.readout->text.startsWith("VKX2500123::7A21::00:1B:2C:3D:4E:5F::V2.0.17$SIG"))
        << outcome.readout->text.constData();
    // A full collection takes eight requests; the last one is for the version file, as the silent
    // case 8 below shows.
    EXPECT_EQ(outcome.requests, 8);
}

// Silence is no empty answer: the collection ends at the query that went unanswered, asks
// nothing after it, and hands over the serial number only once it was read.
TEST(IdentityOperation, SilenceEndsTheCollectionAtThatQuery) {
    // SetSilentAt() counts requests from 1, and the unanswered one is still counted, so silence at
    // 3 gives 3 requests. The serial number is the second query: silence at 2 hands nothing over,
    // silence at 3 comes after it was read. A link that takes no request leaves the count at 0.
    const struct {
        const char* what;
        std::function<void(AclPrinter&, ScriptedLink&)> arrange;
        int requests;
        bool serialHanded;
    } cases[] = {
        {"print name unanswered", [](AclPrinter& p, ScriptedLink&) { p.SetSilentAt(1); }, 1, false},
        {"serial number unanswered", [](AclPrinter& p, ScriptedLink&) { p.SetSilentAt(2); }, 2,
         false},
        {"memory size unanswered", [](AclPrinter& p, ScriptedLink&) { p.SetSilentAt(3); }, 3, true},
        {"version file unanswered", [](AclPrinter& p, ScriptedLink&) { p.SetSilentAt(8); }, 8,
         true},
        {"no request taken", [](AclPrinter&, ScriptedLink& l) { l.takesRequests = false; }, 0,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome outcome = Collect(c.arrange);
        EXPECT_FALSE(outcome.readout);
        EXPECT_EQ(outcome.miss, IdentityMiss::Silent);
        EXPECT_EQ(outcome.requests, c.requests);
        EXPECT_EQ(outcome.serialsHanded.size(), c.serialHanded ? 1 : 0);
        // value() gives an empty string for an empty log, so the check fails normally where last()
        // would not be allowed.
        EXPECT_EQ(outcome.log.value(outcome.log.size() - 1),
                  QString::fromLatin1(kPrinterSilentLine))
            << outcome.log.join(" | ").toStdString();
    }
}

}  // namespace
