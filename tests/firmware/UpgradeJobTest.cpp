// The upgrade job against the virtual printer, found by the program's own discovery in a fake
// sysfs tree: one table of printer behaviours, each with the lines the job says, how it ends and
// the one history record it leaves.

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <latch>
#include <memory>
#include <thread>

#include "acl/OidValues.h"
#include "firmware/UpgradeJob.h"
#include "support/FwrSamples.h"
#include "support/LogLines.h"
#include "support/ScriptedLink.h"
#include "usb/PrinterSession.h"
#include "virtual_printer/AclPrinter.h"
#include "virtual_printer/FakeUsbTree.h"
#include "virtual_printer/VirtualUsbPrinter.h"

namespace {

constexpr qsizetype kImageSize = 1638400;
const QString kWaiting = QStringLiteral("Waiting up to 4 s for the printer to restart.");
const QString kLeft = QStringLiteral("The printer has left the bus.");
const QString kBack = QStringLiteral("The printer is back on the bus.");

class UpgradeJobRun : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid() && tree.IsValid());
        qputenv("XDG_STATE_HOME", QFile::encodeName(folder.filePath("state")));
    }
    void TearDown() override { qunsetenv("XDG_STATE_HOME"); }

    // A new printer, plugged in, as it is before any command.
    void PlugInNew() {
        device.reset();
        printer = std::make_unique<AclPrinter>();
        PlugIn();
    }

    void PlugIn(const FakeUsbPrinter& identity = FakeUsbPrinter{}) {
        device.reset();
        device = std::make_unique<VirtualUsbPrinter>(tree, identity, *printer);
        ASSERT_TRUE(device->Error().isEmpty()) << device->Error().toStdString();
    }

    // Once it has the whole image the printer restarts: it leaves the bus and comes back as
    // `identity` reporting `version`.
    void Restart(const FakeUsbPrinter& identity, const QByteArray& version) {
        if (!device->WaitForReceived(kImageSize, std::chrono::seconds(30)))
            return;
        QThread::msleep(300);
        device->Vanish();
        QThread::msleep(600);
        printer->SetOidValue(kOidFirmwareVersion, version);
        PlugIn(identity);
    }

    QTemporaryDir folder;
    FakeUsbTree tree;
    DiscoveryRoots roots{tree};
    std::unique_ptr<AclPrinter> printer;
    std::unique_ptr<VirtualUsbPrinter> device;
    LogCapture log{{std::chrono::milliseconds(300), std::chrono::milliseconds(500)}};
};

TEST_F(UpgradeJobRun, EachPrinterBehaviourEndsWithItsLinesAndOneRecord) {
    FakeUsbPrinter bootLoader;
    bootLoader.productId = "0ec2";
    const QString oldVersion = QStringLiteral(
        "The printer came back with the old firmware version V2.0.17: watching whether it "
        "restarts again with the new firmware.");
    const QString inBootLoader = QStringLiteral(
        "The printer came back in boot-loader mode: watching whether it restarts again with the "
        "new firmware.");
    const struct {
        const char* what;
        bool followRestart;
        std::function<void(UpgradeJobRun&)> before;  // before the job starts
        std::function<void(UpgradeJobRun&)> during;  // on a thread of its own meanwhile
        UpgradeStep ended;
        QStringList restartLines;  // after the transfer's
        RestartOutcome::Verdict verdict;
        QString outcome;  // the record's; empty: none
        QString firmwareAfter;
    } cases[] = {
        {"completes", false, {}, {}, UpgradeStep::Done, {}, {}, "completed", ""},
        {"vanishes mid-transfer",
         false,
         [](UpgradeJobRun& t) { t.device->SetStallAt(400000); },
         [](UpgradeJobRun& t) {
             if (t.device->WaitForReceived(400000, std::chrono::seconds(20)))
                 t.device->Vanish();
         },
         UpgradeStep::Transfer,
         {},
         {},
         "failed",
         ""},
        {"silent before",
         true,
         [](UpgradeJobRun& t) { t.printer->SetSilentAt(1); },
         {},
         UpgradeStep::VersionBefore,
         {},
         {},
         "",
         ""},
        {"restarts with the new version",
         true,
         {},
         [](UpgradeJobRun& t) { t.Restart(FakeUsbPrinter{}, "V2.0.18"); },
         UpgradeStep::Done,
         {kWaiting, kLeft, kBack},
         RestartOutcome::Verdict::Verified,
         "verified",
         "V2.0.18"},
        {"restarts with the old version",
         true,
         {},
         [](UpgradeJobRun& t) { t.Restart(FakeUsbPrinter{}, "V2.0.17"); },
         UpgradeStep::Restart,
         {kWaiting, kLeft, kBack, oldVersion},
         RestartOutcome::Verdict::NotVerified,
         "not-verified",
         "V2.0.17"},
        {"restarts in boot-loader mode",
         true,
         {},
         [&bootLoader](UpgradeJobRun& t) { t.Restart(bootLoader, "V2.0.17"); },
         UpgradeStep::Restart,
         {kWaiting, kLeft, kBack, inBootLoader},
         RestartOutcome::Verdict::NotVerified,
         "not-verified",
         ""},
    };
    const QString file = folder.filePath("image.bin");
    fwr_samples::WriteSampleFile(file, fwr_samples::FirmwareLikeImage(kImageSize));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PlugInNew();
        QFile::remove(UpgradeHistoryPath());
        if (c.before)
            c.before(*this);

        UpgradeRequest request;
        request.file = file;
        request.program = QStringLiteral("korvex-firmware");
        request.restartLimit = std::chrono::seconds(c.followRestart ? 4 : 0);
        request.versionBeforeRequired = true;
        UpgradeJob job(log.Printers(), request);
        auto session = std::make_unique<PrinterSession>(log.Printers());
        ASSERT_TRUE(session->Open());
        std::thread during([&] {
            if (c.during)
                c.during(*this);
        });
        QStringList transferLines;
        QStringList restartLines;
        if (job.Prepare(*session)) {
            UpgradeEvents events;
            events.line = [&](const QString& line, int32_t, bool) { transferLines.append(line); };
            job.Transfer(*session, events);
            session.reset();
            if (job.FollowsRestart()) {
                RestartEvents restart;
                restart.line = [&](const QString& line) { restartLines.append(line); };
                restart.readVersionLater = QStringLiteral("later");
                job.FollowRestart(restart);
            }
        }
        during.join();

        EXPECT_EQ(job.Ended(), c.ended);
        if (c.ended == UpgradeStep::VersionBefore) {
            EXPECT_EQ(printer->FirmwareByteCount(), 0);
            EXPECT_TRUE(transferLines.isEmpty());
        } else {
            ASSERT_FALSE(transferLines.isEmpty());
            EXPECT_EQ(transferLines.first(), "Sending data has started.");
            EXPECT_EQ(transferLines.last().startsWith("Upgrade failed: "),
                      c.ended == UpgradeStep::Transfer);
        }
        EXPECT_EQ(restartLines, c.restartLines);
        if (!c.restartLines.isEmpty()) {
            EXPECT_EQ(job.Restart().verdict, c.verdict);
        }

        const std::optional<UpgradeHistory> history = ReadUpgradeHistory();
        if (c.outcome.isEmpty()) {
            EXPECT_FALSE(QFile::exists(UpgradeHistoryPath()));
            continue;
        }
        ASSERT_TRUE(history);
        ASSERT_EQ(history->records.size(), 1);
        const QJsonObject& record = history->records.first();
        EXPECT_EQ(record.value("outcome"), c.outcome);
        EXPECT_EQ(record.value("firmwareBefore"), c.followRestart ? "V2.0.17" : "");
        EXPECT_EQ(record.value("firmwareAfter"), c.firmwareAfter);
        EXPECT_EQ(record.value("imageBytes").toInteger(), kImageSize);
    }
}

// Two upgrades at once in one process, each on its own scripted printer with its own context:
// each log holds only its own job's lines, and the stop asked of one ends that one only.
TEST_F(UpgradeJobRun, TwoJobsAtOnceKeepTheirOwnLinesAndStop) {
    const QByteArray image = fwr_samples::FirmwareLikeImage(kImageSize);
    struct Printer {
        QString file;
        bool stop;  // asked to stop at its tenth block
        QStringList lines;
        QByteArray received;
    } printers[] = {{folder.filePath("first.bin"), true, {}, {}},
                    {folder.filePath("second.bin"), false, {}, {}}};
    std::latch prepared(2);
    const auto upgrade = [&](Printer& printer) {
        fwr_samples::WriteSampleFile(printer.file, image);
        // Made on this thread: the lines said here are this log's.
        LogCapture log;
        auto link = std::make_unique<ScriptedLink>(log.Context());
        ScriptedLink& scripted = *link;
        PrinterSession session(log.Printers(), std::move(link), UsbPrinterInfo{});
        UpgradeRequest request;
        request.file = printer.file;
        request.preparation = ImagePreparation::AsIs;
        request.program = QStringLiteral("korvex-firmware");
        UpgradeJob job(log.Printers(), request);
        const bool ready = job.Prepare(session);
        prepared.arrive_and_wait();
        if (ready) {
            int blocks = 0;
            UpgradeEvents events;
            events.stopReason = [&]() -> QString {
                return printer.stop && ++blocks == 10 ? QStringLiteral("asked to stop") : QString();
            };
            job.Transfer(session, events);
        }
        printer.lines = log.Messages();
        printer.received = scripted.received;
    };
    std::thread first(upgrade, std::ref(printers[0]));
    std::thread second(upgrade, std::ref(printers[1]));
    first.join();
    second.join();

    const QString loaded = QStringLiteral("Firmware file \"%1\": 1638400 bytes, SHA-256 ");
    ASSERT_EQ(printers[0].lines.size(), 3);
    EXPECT_TRUE(printers[0].lines[0].startsWith(loaded.arg(printers[0].file)));
    EXPECT_EQ(printers[0].lines[1], "Sending data has started.");
    EXPECT_TRUE(
        printers[0].lines[2].startsWith("Upgrade failed: 18432 of 1638400 bytes were sent "
                                        "(asked to stop)"))
        << printers[0].lines[2].toStdString();
    EXPECT_EQ(printers[0].received, image.left(18432));

    ASSERT_EQ(printers[1].lines.size(), 4);
    EXPECT_TRUE(printers[1].lines[0].startsWith(loaded.arg(printers[1].file)));
    EXPECT_EQ(printers[1].lines.mid(1),
              QStringList({"Sending data has started.", "Sending data is completed.",
                           "Wait for the device to reboot!"}));
    EXPECT_EQ(printers[1].received, image);

    const std::optional<UpgradeHistory> history = ReadUpgradeHistory();
    ASSERT_TRUE(history);
    ASSERT_EQ(history->records.size(), 2);
    QStringList outcomes;
    for (const QJsonObject& record : history->records)
        outcomes.append(QFileInfo(record.value("file").toString()).fileName() + ' ' +
                        record.value("outcome").toString());
    outcomes.sort();
    EXPECT_EQ(outcomes, QStringList({"first.bin stopped", "second.bin completed"}));
}

}  // namespace
