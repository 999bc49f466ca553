#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QStringList>
#include <QTimer>
#include <memory>

#include "core/Errors.h"
#include "core/RunContext.h"
#include "firmware/FirmwareFile.h"
#include "support/FwrSamples.h"
#include "support/LogLines.h"

using namespace fwr_samples;

namespace {

ByteStream Stream(const QByteArray& bytes) {
    return ByteStream{bytes, 0};
}

// Loads a file as the upgrade command does and records the event log.
class ExtractFirmwareTest : public ::testing::Test {
protected:
    // Drops whatever an earlier row left behind, so a table can run many files through one
    // fixture.
    void Load(const QByteArray& file) { loaded = std::make_unique<ByteStream>(Stream(file)); }

    // What the upgrade command does with a loaded ".fwr" file.
    bool Extract(qsizetype imageLimit = kMaxInflatedImageSize) {
        int32_t payloadEnd = kNoPayloadEnd;
        FindPayloadEnd(*loaded, payloadEnd);
        return ExtractFirmware(log.Context(), loaded, payloadEnd, imageLimit);
    }

    // The loaded file, the image once extracted.
    std::unique_ptr<ByteStream> loaded;
    LogCapture log;
};

// Name and content must both match. The ".fwr" row holds nothing but the magic and still passes,
// so neither a base name nor a payload is looked for here.
TEST(IsFwrFile, NeedsTheExactExtensionAndTheMagic) {
    const QByteArray fwr = FwrFile("image");
    const struct {
        const char* name;
        QByteArray bytes;
        bool expected;
    } cases[] = {
        {"/home/tech/KX2250_0502.fwr", fwr, true},
        {".fwr", "$FWR", true},
        {"update.FWR", fwr, false},  // letter case matters: such a file is sent as it is
        {"update.Fwr", fwr, false},
        {"update.bin", fwr, false},
        {"update.fwr.bin", fwr, false},
        {"update", fwr, false},
        {"update.", fwr, false},
        {"/media/fw.fwr/update", fwr, false},  // the dot of a folder name is no extension
        {"update.fwr", "$FWX" + fwr.mid(4), false},
        {"update.fwr", "$FW", false},
        {"update.fwr", "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsFwrFile(Stream(c.bytes), QString::fromUtf8(c.name)), c.expected) << c.name;
    }
}

// The search does not fall back to an earlier match: a valid file followed by "$PSX" has a good
// trailer further up, yet counts as having none.
TEST(FindPayloadEnd, FindsOnlyATrailerAtTheLastDollar) {
    const QByteArray valid = FwrFile("image");
    // The file ends in the four bytes "$PSN" and the trailer body, so stepping back over both
    // gives the offset of the dollar sign.
    const qsizetype validTrailer = valid.size() - 4 - qsizetype(strlen(kTrailerBody));
    const QByteArray untrailed = FwrFile("image", "");
    const struct {
        const char* what;
        QByteArray bytes;
        bool found;
        qsizetype payloadEnd;
    } cases[] = {
        {"valid file", valid, true, validTrailer},
        {"empty trailer body", untrailed, true, untrailed.size() - 4},
        {"trailer at the start", "$PSN", true, 0},
        {"empty image", "", false, kNoPayloadEnd},
        {"no dollar at all", "FWR image PSN", false, kNoPayloadEnd},
        {"last dollar is no trailer", valid + "$PSX", false, kNoPayloadEnd},
        {"last dollar too near the end", valid + "$PS", false, kNoPayloadEnd},
        {"dollar as last byte", valid + "$", false, kNoPayloadEnd},
    };
    for (const auto& c : cases) {
        // A value no row expects, which proves that the offset is also written when nothing is
        // found.
        int32_t payloadEnd = 12345;
        EXPECT_EQ(FindPayloadEnd(Stream(c.bytes), payloadEnd), c.found) << c.what;
        EXPECT_EQ(payloadEnd, c.payloadEnd) << c.what;
    }
}

TEST_F(ExtractFirmwareTest, ReplacesTheFileByTheInflatedImageAndEightZeroBytes) {
    const struct {
        const char* what;
        QByteArray image;
        QByteArray trailerBody;
    } cases[] = {
        {"small image", "KX-2250 firmware", kTrailerBody},
        {"empty trailer body", "KX-2250 firmware", ""},
        {"empty image", "", kTrailerBody},
        // Far beyond the first guess of the image size: the image buffer has to grow.
        {"firmware-like image", FirmwareLikeImage(3 * 1024 * 1024), kTrailerBody},
        {"highly packed image", QByteArray(5 * 1024 * 1024, 'A'), kTrailerBody},
    };
    for (const auto& c : cases) {
        // Messages pile up in the capture; without this the second row would see two of them.
        log.Clear();
        Load(FwrFile(c.image, c.trailerBody));
        ASSERT_TRUE(Extract()) << c.what;
        // Compared inside EXPECT_TRUE because EXPECT_EQ would print both arrays, here up to 5 MiB,
        // on a mismatch.
        EXPECT_TRUE(loaded->bytes == SentImage(c.image)) << c.what;
        EXPECT_EQ(loaded->position, 0) << c.what;
        EXPECT_EQ(log.Messages(), QStringList{"Extract firmware"}) << c.what;
    }
}

// The extra bytes lie before the trailer and so inside the payload range; the end marked in the
// zlib stream itself has to stop the inflation.
TEST_F(ExtractFirmwareTest, StopsReadingAtTheEndOfThePackedStream) {
    Load(FwrFromStream(ZlibStream("image") + "not part of the stream"));
    ASSERT_TRUE(Extract());
    EXPECT_EQ(loaded->bytes, SentImage("image"));
}

TEST_F(ExtractFirmwareTest, RejectsAFileWithoutAPayloadLeavingItLoaded) {
    QByteArray unblanked = FwrFile("image");
    // Puts a zlib header back at offsets 4 and 5, right after the magic. The length stays the
    // same, so the trailer is still found and the header bytes alone cause the refusal.
    unblanked.replace(4, 2, "\x78\x9C");
    QByteArray firstBlankedOnly = FwrFile("image");
    // One byte set and the other left zero, here and in the next sample, shows that both are
    // tested.
    firstBlankedOnly[5] = 0x01;
    QByteArray secondBlankedOnly = FwrFile("image");
    secondBlankedOnly[4] = 0x01;
    const QByteArray withoutTrailer = "$FWR" + QByteArray(2, '\0') + ZlibStream("image").mid(2);
    // A payload needs at least offset 6, after four bytes of magic and two blanked header bytes.
    // Trailers at 4 and 5 fall short of that. The second of these samples passes its length, 4 + 1
    // + 4 = 9, because the text would otherwise end at the zero byte.
    const struct {
        const char* what;
        QByteArray file;
    } cases[] = {
        {"header bytes kept", unblanked},
        {"second header byte set", firstBlankedOnly},
        {"first header byte set", secondBlankedOnly},
        {"trailer at offset 4", "$FWR$PSN"},
        {"trailer at offset 5", QByteArray("$FWR\0$PSN", 9)},
        {"no trailer", withoutTrailer},
        {"magic only", "$FWR"},
    };
    for (const auto& c : cases) {
        log.Clear();
        Load(c.file);
        EXPECT_FALSE(Extract()) << c.what;
        EXPECT_EQ(loaded->bytes, c.file) << c.what;
        EXPECT_EQ(log.Messages(), QStringList{"Extract firmware"}) << c.what;
    }
}

TEST_F(ExtractFirmwareTest, RejectsAPayloadEndOutsideTheFile) {
    const QByteArray file = FwrFile("image");
    for (const int32_t payloadEnd : {kNoPayloadEnd, 0, 5, int32_t(file.size()) + 1}) {
        Load(file);
        EXPECT_FALSE(ExtractFirmware(log.Context(), loaded, payloadEnd)) << payloadEnd;
        EXPECT_EQ(loaded->bytes, file);
    }
    // No file loaded at all: refused, and nothing is made up in its place.
    loaded.reset();
    EXPECT_FALSE(ExtractFirmware(log.Context(), loaded, 6));
    EXPECT_EQ(loaded, nullptr);
}

TEST_F(ExtractFirmwareTest, EndsTheCommandWithZlibsTextOnABrokenStream) {
    const QByteArray image = FirmwareLikeImage(64 * 1024, 7);
    const QByteArray stream = ZlibStream(image);
    QByteArray damaged = stream;
    // Starts behind the two header bytes, so the header still passes and the error arises in the
    // compressed data.
    for (qsizetype i = 10; i < 40; ++i) damaged[i] = char(damaged[i] ^ 0x5A);
    QByteArray badCheck = stream;
    // A zlib stream ends in its four-byte Adler-32. Changing its last byte leaves the image intact
    // and makes just the check fail.
    badCheck[badCheck.size() - 1] = char(badCheck[badCheck.size() - 1] ^ 0x01);
    const struct {
        const char* what;
        QByteArray stream;
        const char* error;
    } cases[] = {
        {"damaged deflate data", damaged, "data error"},
        {"wrong Adler-32", badCheck, "data error"},
        {"stream cut short", stream.left(stream.size() - 100), "buffer error"},
        {"check value cut off", stream.left(stream.size() - 4), "buffer error"},
        {"header bytes only", stream.left(2), "buffer error"},
    };
    for (const auto& c : cases) {
        Load(FwrFromStream(c.stream));
        try {
            Extract();
            ADD_FAILURE() << c.what << ": no error";
        } catch (const CommandError& error) {
            // Just the start is compared, since zlib may add a detail in brackets, as in "data
            // error (incorrect header check)".
            EXPECT_TRUE(error.Text().startsWith(QLatin1String(c.error)))
                << c.what << ": " << error.what();
        }
        // What was inflated before the error stays, and nothing else.
        EXPECT_TRUE(image.startsWith(loaded->bytes)) << c.what;
    }
}

// The limit is inclusive and counts the inflated image alone: an empty image passes a limit of 0
// although zero bytes are appended to it afterwards.
TEST_F(ExtractFirmwareTest, RefusesAnImageBeyondTheLimitAndFreesIt) {
    const struct {
        qsizetype imageSize;
        qsizetype limit;
        const char* error;  // nullptr: extracted
    } cases[] = {
        {4096, 4096, nullptr},
        {4097, 4096, "The firmware image inflates to more than 4096 bytes"},
        {0, 0, nullptr},
        {1, 0, "The firmware image inflates to more than 0 bytes"},
        // About 1000:1, the way a hostile file would try to exhaust memory.
        {8 * 1024 * 1024, 2 * 1024 * 1024, "The firmware image inflates to more than 2 MiB"},
    };
    for (const auto& c : cases) {
        const QByteArray image(c.imageSize, '\0');
        Load(FwrFile(image));
        if (c.error == nullptr) {
            EXPECT_TRUE(Extract(c.limit)) << c.imageSize;
            EXPECT_EQ(loaded->bytes, SentImage(image));
            continue;
        }
        try {
            Extract(c.limit);
            ADD_FAILURE() << c.imageSize << ": no error";
        } catch (const CommandError& error) {
            EXPECT_TRUE(error.Text().startsWith(QLatin1String(c.error))) << error.what();
        }
        // Unlike after a broken stream, no partial image is kept here.
        EXPECT_TRUE(loaded->bytes.isEmpty());
    }
}

TEST(UnpackWholeFwrFile, InflatesABlankedStreamWholeAndSendsAnyOtherAsItIs) {
    const QByteArray stream = ZlibStream("image");
    const QByteArray trailer = QByteArray("$PSN") + kTrailerBody;
    const struct {
        const char* what;
        QByteArray file;
        bool unpacked;
        QByteArray image;
    } cases[] = {
        // The inflation ends with the stream: the trailer after it never reaches the image.
        {"blanked header bytes", FwrFile("image"), true, SentImage("image")},
        {"header bytes kept", "$FWR" + stream + trailer, true, stream + trailer},
        {"no magic", "$FWX" + stream + trailer, false, "$FWX" + stream + trailer},
    };
    const RunContext context;
    for (const auto& c : cases) {
        auto image = std::make_unique<ByteStream>(Stream(c.file));
        EXPECT_EQ(UnpackWholeFwrFile(context, image), c.unpacked) << c.what;
        EXPECT_EQ(image->bytes, c.image) << c.what;
        EXPECT_EQ(image->position, 0) << c.what;
    }
}

TEST_F(ExtractFirmwareTest, LetsTheWindowHandleItsPendingEventsThroughItsHook) {
    // The window gives its context the hook; the extraction itself never drives the event loop.
    for (const bool windowHook : {true, false}) {
        if (windowHook)
            log.Printers().run.waitHook = [] { QCoreApplication::processEvents(); };
        bool handled = false;
        QTimer::singleShot(0, [&] { handled = true; });
        Load(FwrFile("image"));
        ASSERT_TRUE(Extract());
        EXPECT_EQ(handled, windowHook);
        log.Printers().run.waitHook = nullptr;
        QCoreApplication::processEvents();
    }
}

}  // namespace
