// The firmware transfer over a scripted printer: the count it reports is what the printer took,
// never a block still on its way or dropped; the upgrade's transfer tells the program how it went.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>

#include "firmware/FirmwareSender.h"
#include "firmware/UpgradeJob.h"
#include "support/LogLines.h"
#include "support/QtPrinters.h"
#include "support/ScriptedLink.h"
#include "usb/PrinterSession.h"

namespace {

QByteArray Image(qsizetype size) {
    QByteArray image(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i) image[i] = char(i * 7 + i / 2048);
    return image;
}

TEST(SendFirmwareImage, CountsOnlyWhatThePrinterTook) {
    constexpr qint64 kAll = std::numeric_limits<qint64>::max();
    constexpr qint64 kBlock = kFirmwareBlockSize;
    const QByteArray image = Image(10 * kBlock + 100);
    const struct {
        const char* what;
        qint64 budget;   // block bytes the printer takes before it stops taking data
        int stopBefore;  // the stop comes before this block (1 = the first); 0: no stop
        qint64 sent;
        const char* failure;
    } cases[] = {
        {"takes the whole image", kAll, 0, image.size(), ""},
        {"takes three blocks, then nothing", 3 * kBlock, 0, 3 * kBlock,
         "Writing a firmware block failed: "},
        {"takes nothing at all", 0, 0, 0, "Writing a firmware block failed: "},
        {"takes all but the last, short block", 10 * kBlock, 0, 10 * kBlock,
         "Writing a firmware block failed: "},
        {"stopped before the sixth block", kAll, 6, 5 * kBlock, "stopped"},
        {"stopped before the sixth block, the fifth not taken", 4 * kBlock, 6, 4 * kBlock,
         "stopped"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedLink printer;
        printer.blockBudget = c.budget;
        ByteStream stream{image, 0};
        int asked = 0;
        TransferWatch watch;
        watch.stopReason = [&]() -> QString {
            return ++asked == c.stopBefore ? QStringLiteral("stopped") : QString();
        };

        const TransferOutcome outcome = SendFirmwareImage(printer, stream, watch);
        EXPECT_EQ(outcome.total, image.size());
        EXPECT_EQ(outcome.sent, c.sent);
        EXPECT_EQ(printer.received, image.left(c.sent));
        EXPECT_EQ(outcome.Completed(), QByteArray(c.failure).isEmpty());
        EXPECT_TRUE(outcome.Completed() || outcome.failure.startsWith(QLatin1String(c.failure)))
            << outcome.failure.toStdString();
    }
}

// Blocks go out joined in writes as large as the link takes, never across a progress report: the
// printer receives the same bytes, the reports and the bytes-sent steps fall where they fall with
// one block per write, and a printer that stops half-way through a write is counted in whole
// blocks it took. Every write is made from the image itself, neither from a copy of a block nor
// from a copy of the whole image.
TEST(SendFirmwareImage, JoinsBlocksWithoutMovingWhatIsReported) {
    constexpr qint64 kBlock = kFirmwareBlockSize;
    constexpr qint64 kReportBytes = kPassesPerProgressReport * kBlock;
    const QByteArray image = Image(2 * kReportBytes + 5 * kBlock + 100);
    struct Seen {
        QList<int32_t> progress;
        QList<qint64> sent;
    };
    const auto send = [&](qsizetype largest, qint64 budget, ScriptedLink& printer) {
        printer.largestBlockWrite = largest;
        printer.blockBudget = budget;
        ByteStream stream{image, 0};
        Seen seen;
        TransferWatch watch;
        watch.progress = [&](int32_t percent) { seen.progress.append(percent); };
        watch.blockSent = [&](qint64 sent) { seen.sent.append(sent); };
        const TransferOutcome outcome = SendFirmwareImage(printer, stream, watch);
        return std::make_pair(outcome, seen);
    };
    ScriptedLink oneBlock;
    const auto [alone, aloneSeen] = send(0, std::numeric_limits<qint64>::max(), oneBlock);
    ASSERT_TRUE(alone.Completed());
    EXPECT_EQ(aloneSeen.progress.size(), 2);

    for (const qsizetype largest : {qsizetype(8192), qsizetype(65536), qsizetype(128 * 1024 + 1)}) {
        SCOPED_TRACE(largest);
        ScriptedLink printer;
        const auto [outcome, seen] = send(largest, std::numeric_limits<qint64>::max(), printer);
        EXPECT_TRUE(outcome.Completed());
        EXPECT_EQ(printer.received, image);
        EXPECT_EQ(seen.progress, aloneSeen.progress);
        EXPECT_EQ(seen.sent, aloneSeen.sent);
        ASSERT_EQ(printer.blockWritesFrom.size(), printer.blockWrites.size());
        qint64 at = 0;
        for (qsizetype i = 0; i < printer.blockWrites.size(); ++i) {
            const qsizetype size = printer.blockWrites[i];
            EXPECT_EQ(printer.blockWritesFrom[i], image.constData() + at) << at;
            EXPECT_LE(size, largest);
            // Whole blocks, the image's short end aside, and never across a report.
            EXPECT_TRUE(size % kBlock == 0 || at + size == image.size()) << at;
            EXPECT_EQ(at / kReportBytes, (at + size - 1) / kReportBytes) << at;
            at += size;
        }
        EXPECT_LT(printer.blockWrites.size(), oneBlock.blockWrites.size());

        ScriptedLink stopping;
        const qint64 budget = kReportBytes + 3 * kBlock + 100;
        const auto [failed, ignored] = send(largest, budget, stopping);
        EXPECT_FALSE(failed.Completed());
        EXPECT_EQ(failed.sent, kReportBytes + 3 * kBlock);
        EXPECT_EQ(stopping.received, image.left(budget));
    }
}

// The upgrade job's transfer through a printer session, as the window and the command line run it:
// every line with the bar's value and whether it ends the transfer, and the moment the outcome
// is handed over (before the end lines, so a progress display is finished before them).
TEST(UpgradeJobTransfer, TellsTheStartAndHowTheTransferEnded) {
    constexpr qint64 kAll = std::numeric_limits<qint64>::max();
    constexpr qint64 kBlock = kFirmwareBlockSize;
    const QByteArray image = Image(3 * kBlock + 100);
    const QString notTaken = QStringLiteral("Writing a firmware block failed: ") +
                             QString::fromLocal8Bit(std::strerror(ETIMEDOUT));
    const QString started = QStringLiteral("Sending data has started. (0%)");
    const struct {
        const char* what;
        qint64 budget;   // block bytes the printer takes before it stops taking data
        int stopBefore;  // the stop comes before this block (1 = the first); 0: no stop
        QStringList said;
    } cases[] = {
        {"the printer takes the whole image",
         kAll,
         0,
         {started, "ended: 6244 of 6244", "Sending data is completed. (100%, end)",
          "Wait for the device to reboot! (100%, end)"}},
        {"the printer stops taking data after two blocks",
         2 * kBlock,
         0,
         {started, "ended: 4096 of 6244",
          "Upgrade failed: 4096 of 6244 bytes were sent (" + notTaken +
              "). Start the upgrade again. (66%, end)"}},
        {"the program closes before the second block",
         kAll,
         2,
         {started, "ended: 2048 of 6244",
          "Upgrade failed: 2048 of 6244 bytes were sent (the program was closed). Start the "
          "upgrade again. (33%, end)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto link = std::make_unique<ScriptedLink>();
        ScriptedLink& printer = *link;
        printer.blockBudget = c.budget;
        LogCapture log;
        PrinterSession session(log.Printers(), std::move(link), UsbPrinterInfo{});
        const std::unique_ptr<UpgradeJob> job = UpgradeJob::OfImage(log.Printers(), image);

        QStringList said;
        int asked = 0;
        UpgradeEvents events;
        events.line = [&](const QString& line, int32_t percent, bool end) {
            said.append(line + QStringLiteral(" (%1%").arg(percent) + (end ? ", end)" : ")"));
        };
        events.ended = [&](const TransferOutcome& outcome) {
            said.append(QStringLiteral("ended: %1 of %2").arg(outcome.sent).arg(outcome.total));
        };
        events.stopReason = [&]() -> QString {
            return ++asked == c.stopBefore ? QStringLiteral("the program was closed") : QString();
        };

        const TransferOutcome outcome = job->Transfer(session, events);
        EXPECT_EQ(said, c.said);
        EXPECT_EQ(printer.received, image.left(outcome.sent));
    }
}

}  // namespace
