// The firmware transfer over a scripted printer: the count it reports is what the printer took,
// never a block still on its way or dropped.

#include <gtest/gtest.h>

#include <limits>
#include <memory>

#include "firmware/FirmwareSender.h"
#include "support/ScriptedLink.h"
#include "usb/DeviceIo.h"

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
        auto owned = std::make_unique<ScriptedLink>();
        ScriptedLink& printer = *owned;
        printer.blockBudget = c.budget;
        const DeviceHandle handle = AdoptLink(std::move(owned));
        ByteStream stream{image, 0};
        int asked = 0;
        TransferWatch watch;
        watch.stopReason = [&]() -> QString {
            return ++asked == c.stopBefore ? QStringLiteral("stopped") : QString();
        };

        const TransferOutcome outcome = SendFirmwareImage(handle, stream, watch);
        EXPECT_EQ(outcome.total, image.size());
        EXPECT_EQ(outcome.sent, c.sent);
        EXPECT_EQ(printer.received, image.left(c.sent));
        EXPECT_EQ(outcome.Completed(), QByteArray(c.failure).isEmpty());
        EXPECT_TRUE(outcome.Completed() || outcome.failure.startsWith(QLatin1String(c.failure)))
            << outcome.failure.toStdString();
        CloseDevice(handle);
    }
}

}  // namespace
