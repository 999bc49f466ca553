// korvex-firmware with several printers at once: inventory reads each of ours, upgrade --all and
// repeated --printer send the one prepared image to each on its own, and whatever becomes of one
// printer, the others get their whole image and the summary, the JSON and the exit status say
// what became of each.

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <atomic>
#include <csignal>
#include <thread>

#include "CliProgramTest.h"
#include "acl/OidValues.h"
#include "firmware/UpgradeHistory.h"
#include "support/FwrSamples.h"

namespace {

QByteArray Sha256(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

// Every byte the program wrote has reached the printer once the link has been quiet a moment.
void WaitUntilQuiet(const VirtualUsbPrinter& device) {
    while (device.WaitForReceived(device.ReceivedCount() + 1, std::chrono::milliseconds(200))) {
    }
}

// A printer unplugged once it has taken `firmwareLimit` firmware bytes, well past what the
// pseudo-terminal buffers; optionally slow, so that a stop finds its transfer going.
class FaultyPrinter : public PrinterBehaviour {
public:
    explicit FaultyPrinter(AclPrinter& printer, qint64 firmwareLimit = 0,
                           std::chrono::microseconds perKiB = {})
        : printer_(printer), firmwareLimit_(firmwareLimit), perKiB_(perKiB) {}

    QList<QByteArray> OnHostBytes(const QByteArray& bytes) override {
        if (perKiB_.count() > 0)
            std::this_thread::sleep_for(perKiB_ * bytes.size() / 1024);
        return printer_.OnHostBytes(bytes);
    }
    bool UnplugWhenRead() override {
        return printer_.UnplugWhenRead() ||
               (firmwareLimit_ > 0 && printer_.FirmwareByteCount() >= firmwareLimit_);
    }

private:
    AclPrinter& printer_;
    const qint64 firmwareLimit_;
    const std::chrono::microseconds perKiB_;
};

enum class Second { Healthy, VanishesMidTransfer, Busy, BootLoader, OtherMake };

struct FleetCase {
    const char* name;
    Second second;
    // What inventory says of the second printer, and the run's exit status.
    const char* listed;
    int inventoryStatus;
    // What upgrade --all says of it (null: it is not one of ours and is left out).
    const char* upgraded;
    int upgradeStatus;
};

void PrintTo(const FleetCase& c, std::ostream* out) {
    *out << c.name;
}

constexpr qint64 kImageSize = 4 * 1024 * 1024 + 100;
constexpr qint64 kVanishAt = 2 * 1024 * 1024;

class SeveralPrinters : public CliProgram, public ::testing::WithParamInterface<FleetCase> {
protected:
    AclPrinter second;
};

// The first printer is healthy; the second is what the case says. Both are read, then both
// upgraded, at once.
TEST_P(SeveralPrinters, EachIsReadAndUpgradedToItsOwnEnd) {
    const FleetCase& c = GetParam();
    const QByteArray image = fwr_samples::FirmwareLikeImage(kImageSize);
    const QString file = WriteFile("fw.bin", image);
    second.SetOidValue(kOidSerialNumber, "VKX2500456");
    VirtualUsbPrinter& first = PlugIn();
    FakeUsbPrinter identity;
    identity.number = 1;
    identity.serial = "VP000002";
    if (c.second == Second::BootLoader)
        identity.productId = "0ec2";
    if (c.second == Second::OtherMake)
        identity.vendorId = "04b8";
    FaultyPrinter vanishing(second, kVanishAt);
    PrinterBehaviour* behaviour = c.second == Second::VanishesMidTransfer
                                      ? static_cast<PrinterBehaviour*>(&vanishing)
                                      : &second;
    PlugIn(identity, behaviour).SetBusy(c.second == Second::Busy);

    const Outcome inventory = Run({"inventory", "--json"});
    SCOPED_TRACE(inventory.err.toStdString());
    EXPECT_EQ(inventory.status, c.inventoryStatus);
    const QJsonArray listed = Json(inventory.out).array();
    ASSERT_EQ(listed.size(), 2);
    const QJsonObject read = listed[0].toObject();
    EXPECT_EQ(read.value("outcome"), "read");
    EXPECT_EQ(read.value("path"), tree.NodePath(0));
    EXPECT_EQ(read.value("usbSerial"), "VP000001");
    EXPECT_EQ(read.value("serialNumber"), "VKX2500123");
    EXPECT_EQ(read.value("firmwareVersion"), "V2.0.17");
    EXPECT_EQ(read.value("modelCode"), "7A21");
    EXPECT_EQ(listed[1].toObject().value("outcome"), c.listed);
    EXPECT_EQ(listed[1].toObject().value("exitStatus"), c.inventoryStatus);
    if (c.listed == QStringLiteral("read")) {
        EXPECT_EQ(listed[1].toObject().value("serialNumber"), "VKX2500456");
    }
    // A boot-loader and another make are listed, not asked.
    EXPECT_EQ(second.Requests().isEmpty(), c.listed != QStringLiteral("read"));
    printer.ClearRecords();
    second.ClearRecords();

    const Outcome upgrade = Run({"upgrade", file, "--all", "--json"});
    SCOPED_TRACE(upgrade.err.toStdString());
    EXPECT_EQ(upgrade.status, c.upgradeStatus);
    const QJsonObject summary = Json(upgrade.out).object();
    EXPECT_EQ(summary.value("exitStatus"), c.upgradeStatus);
    const QJsonArray printers = summary.value("printers").toArray();
    ASSERT_EQ(printers.size(), c.upgraded ? 2 : 1);
    EXPECT_EQ(printers[0].toObject().value("outcome"), "completed");
    EXPECT_EQ(printers[0].toObject().value("sentBytes").toInteger(), kImageSize);
    // The healthy printer got its whole image, whatever became of the other.
    WaitUntilQuiet(first);
    EXPECT_EQ(printer.FirmwareByteCount(), kImageSize);
    EXPECT_EQ(printer.FirmwareSha256(), Sha256(image));

    qsizetype records = 1;
    if (c.upgraded) {
        const QJsonObject other = printers[1].toObject();
        EXPECT_EQ(other.value("outcome"), c.upgraded);
        EXPECT_EQ(other.value("exitStatus"), c.upgradeStatus);
        EXPECT_EQ(other.value("usbSerial"), "VP000002");
        const qint64 sent = other.value("sentBytes").toInteger();
        switch (c.second) {
            case Second::Healthy:
            case Second::BootLoader:
                EXPECT_EQ(sent, kImageSize);
                EXPECT_EQ(second.FirmwareSha256(), Sha256(image));
                ++records;
                break;
            case Second::VanishesMidTransfer:
                // What the link took, short of the whole image: a block still on its way when
                // the printer went is not counted, the pseudo-terminal's buffer is.
                EXPECT_GT(sent, kVanishAt / 2);
                EXPECT_LT(sent, kImageSize);
                EXPECT_LT(second.FirmwareByteCount(), kImageSize);
                EXPECT_TRUE(
                    upgrade.err.contains("korvex-firmware: " + tree.NodePath(1).toLocal8Bit() +
                                         ": Upgrade "
                                         "failed: "));
                ++records;
                break;
            case Second::Busy:
            case Second::OtherMake:
                EXPECT_EQ(sent, 0);
                EXPECT_EQ(second.FirmwareByteCount(), 0);
                break;
        }
    } else {
        EXPECT_TRUE(second.Requests().isEmpty());
        EXPECT_EQ(second.FirmwareByteCount(), 0);
    }
    // One history record per printer a transfer began on.
    EXPECT_EQ(HistoryRecords().size(), records);
    devices.clear();  // before the behaviour that feeds one of them goes
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SeveralPrinters,
    ::testing::Values(
        FleetCase{"both healthy", Second::Healthy, "read", 0, "completed", 0},
        FleetCase{"one vanishes mid-transfer", Second::VanishesMidTransfer, "read", 0, "failed", 8},
        FleetCase{"one busy", Second::Busy, "failed", 5, "not-sent", 5},
        FleetCase{"one in boot-loader mode", Second::BootLoader, "listed", 0, "completed", 0},
        FleetCase{"one of another make", Second::OtherMake, "listed", 0, nullptr, 0}),
    [](const auto& info) {
        std::string name = info.param.name;
        for (char& ch : name) ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });

// Two printers named by --printer, in a pipe: every line says whose it is, a summary table ends
// the run, and the same upgrade run again with --unless-version sends nothing.
TEST_F(CliProgram, SeveralNamedPrintersEachSayWhoseLineAndARunAgainSendsNothing) {
    AclPrinter second;
    // A packed file: extracted once, the same image sent to both.
    const QByteArray image = fwr_samples::FirmwareLikeImage(300000);
    const QByteArray sent = fwr_samples::SentImage(image);
    const QString file = WriteFile("fw.fwr", fwr_samples::FwrFile(image));
    PlugIn();
    FakeUsbPrinter identity;
    identity.number = 1;
    identity.serial = "VP000002";
    PlugIn(identity, &second);
    const QString lp0 = tree.NodePath(0);
    const QString lp1 = tree.NodePath(1);

    // Named in the other order: the summary follows the order given.
    const QStringList upgrade{"upgrade",   file, "--printer",        "VP000002",
                              "--printer", lp0,  "--unless-version", "V2.0.17"};
    printer.SetOidValue(kOidFirmwareVersion, "V2.0.16");
    second.SetOidValue(kOidFirmwareVersion, "V2.0.16");
    const Outcome first = Run(upgrade);
    SCOPED_TRACE(first.err.toStdString());
    EXPECT_EQ(first.status, 0);
    for (const QByteArray& line : first.err.split('\n')) {
        // The file's own lines come before any printer's and name none.
        if (line.contains(": Progress") || (line.contains("] : ") && !line.startsWith("["))) {
            EXPECT_TRUE(line.startsWith(lp0.toLocal8Bit() + ": ") ||
                        line.startsWith(lp1.toLocal8Bit() + ": "))
                << line.toStdString();
        }
    }
    const QByteArray done = ": Progress: 100%, " + QByteArray::number(sent.size()) + " of ";
    EXPECT_TRUE(first.err.contains(lp1.toLocal8Bit() + done));
    EXPECT_TRUE(first.err.contains(lp0.toLocal8Bit() + done));
    EXPECT_EQ(first.err.count("Extract firmware"), 1);
    const QList<QByteArray> rows = first.out.trimmed().split('\n');
    ASSERT_EQ(rows.size(), 3) << first.out.toStdString();
    EXPECT_TRUE(rows[0].startsWith("PRINTER")) << rows[0].toStdString();
    const auto columns = [](const QByteArray& row) { return row.simplified().split(' '); };
    const QByteArray size = QByteArray::number(sent.size());
    EXPECT_EQ(columns(rows[1]), (QList<QByteArray>{lp1.toLocal8Bit(), "VP000002", "V2.0.16", "-",
                                                   size, "of", size, "completed"}));
    EXPECT_EQ(columns(rows[2]), (QList<QByteArray>{lp0.toLocal8Bit(), "VP000001", "V2.0.16", "-",
                                                   size, "of", size, "completed"}));
    WaitUntilQuiet(*devices[0]);
    WaitUntilQuiet(*devices[1]);
    EXPECT_EQ(printer.FirmwareSha256(), Sha256(sent));
    EXPECT_EQ(second.FirmwareSha256(), Sha256(sent));

    // Both now report the version: the run again changes nothing.
    printer.SetOidValue(kOidFirmwareVersion, "V2.0.17");
    second.SetOidValue(kOidFirmwareVersion, "V2.0.17");
    const Outcome again = Run(upgrade + QStringList{"--json"});
    SCOPED_TRACE(again.err.toStdString());
    EXPECT_EQ(again.status, 0);
    for (const QJsonValue& entry : Json(again.out).object().value("printers").toArray()) {
        EXPECT_EQ(entry.toObject().value("outcome"), "already current");
        EXPECT_EQ(entry.toObject().value("firmwareBefore"), "V2.0.17");
        EXPECT_EQ(entry.toObject().value("sentBytes").toInteger(), 0);
    }
    // --json alone is the upgrade of the first printer of ours, as without it.
    const Outcome alone = Run({"upgrade", file, "--json", "--unless-version", "V2.0.17"});
    const QJsonArray firstOnly = Json(alone.out).object().value("printers").toArray();
    ASSERT_EQ(firstOnly.size(), 1) << alone.out.toStdString();
    EXPECT_EQ(firstOnly[0].toObject().value("path"), lp0);

    // So does a run on one printer, which says so in its log.
    const Outcome one = Run({"upgrade", file, "--printer", lp0, "--unless-version", "V2.0.17"});
    EXPECT_EQ(one.status, 0) << one.err.toStdString();
    EXPECT_EQ(one.out, "");
    EXPECT_TRUE(one.log.contains("The printer already runs firmware V2.0.17: nothing is sent."));
    EXPECT_EQ(printer.FirmwareByteCount(), sent.size());
    EXPECT_EQ(second.FirmwareByteCount(), sent.size());
    EXPECT_EQ(HistoryRecords().size(), 2);
    devices.clear();  // before the second printer's behaviour goes
}

// A stop signal ends every printer's transfer between blocks, each with its own count.
TEST_F(CliProgram, ASignalStopsEveryPrintersTransfer) {
    AclPrinter second;
    // About 1 MiB/s each: both transfers are well under way, and far from their end.
    FaultyPrinter slowFirst(printer, 0, std::chrono::microseconds(1000));
    FaultyPrinter slowSecond(second, 0, std::chrono::microseconds(1000));
    const QString file = WriteFile("fw.bin", fwr_samples::FirmwareLikeImage(32 * 1024 * 1024));
    PlugIn(FakeUsbPrinter{}, &slowFirst);
    FakeUsbPrinter identity;
    identity.number = 1;
    identity.serial = "VP000002";
    PlugIn(identity, &slowSecond);

    Start({"upgrade", file, "--all", "--json"});
    ASSERT_TRUE(devices[0]->WaitForReceived(1024 * 1024, std::chrono::milliseconds(kLimitMs)));
    ASSERT_TRUE(devices[1]->WaitForReceived(1024 * 1024, std::chrono::milliseconds(kLimitMs)));
    Signal(SIGTERM);
    const Outcome run = Finish();
    SCOPED_TRACE(run.err.toStdString());
    EXPECT_EQ(run.status, 128 + SIGTERM);
    const QJsonArray printers = Json(run.out).object().value("printers").toArray();
    ASSERT_EQ(printers.size(), 2);
    const QList<QJsonObject> records = HistoryRecords();
    ASSERT_EQ(records.size(), 2);
    for (const QJsonValue& entry : printers) {
        const QJsonObject stopped = entry.toObject();
        EXPECT_EQ(stopped.value("outcome"), "stopped");
        EXPECT_EQ(stopped.value("exitStatus"), 128 + SIGTERM);
        EXPECT_GT(stopped.value("sentBytes").toInteger(), 0);
        EXPECT_LT(stopped.value("sentBytes").toInteger(), 32 * 1024 * 1024);
        // Its own count, as its own record has it.
        bool recorded = false;
        for (const QJsonObject& record : records)
            recorded = recorded || (record.value("usbSerial") == stopped.value("usbSerial") &&
                                    record.value("sentBytes") == stopped.value("sentBytes") &&
                                    record.value("outcome") == "stopped");
        EXPECT_TRUE(recorded) << stopped.value("usbSerial").toString().toStdString();
    }
    devices.clear();  // before the behaviours that feed them go
}

}  // namespace
