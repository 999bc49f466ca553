#include <gtest/gtest.h>

#include "core/Errors.h"
#include "firmware/Inflate.h"
#include "support/FwrSamples.h"

using namespace fwr_samples;

namespace {

QString InflateError(const QByteArray& packed) {
    ByteStream output;
    try {
        InflateImage(packed, output);
    } catch (const CommandError& error) {
        return error.Text();
    }
    return QString();
}

// The hidden upgrade variant inflates the file without its magic, trailer included.
TEST(InflateImage, InflatesAStreamFollowedByOtherBytes) {
    const QByteArray image = FirmwareLikeImage(300 * 1024, 3);
    ByteStream output{"an earlier image", 5};
    InflateImage(ZlibStream(image) + "$PSN" + kTrailerBody, output);
    EXPECT_TRUE(output.bytes == SentImage(image));
    EXPECT_EQ(output.position, 0);
}

TEST(InflateImage, ReportsZlibsTextForWhatIsNoZlibStream) {
    QByteArray withDictionary = ZlibStream("image");
    withDictionary[1] = char(0xBB);  // 78 BB: a valid header asking for a preset dictionary
    const struct {
        QByteArray packed;
        const char* error;
    } cases[] = {
        {"", "buffer error"},
        {ZlibStream("image").mid(2), "data error (incorrect header check)"},  // raw deflate
        {withDictionary, "need dictionary"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(InflateError(c.packed), QLatin1String(c.error)) << c.packed.toHex().data();
    }
}

// The extraction feeds the stream's header separately from the loaded file's bytes; wherever
// the stream is split, the image is the same.
TEST(InflateStream, GivesTheSameImageWhereverTheStreamIsSplit) {
    const QByteArray image = FirmwareLikeImage(100 * 1024, 5);
    const QByteArray stream = ZlibStream(image);
    for (const qsizetype split : {qsizetype(0), qsizetype(1), qsizetype(2), qsizetype(3),
                                  stream.size() / 2, stream.size() - 1, stream.size()}) {
        ByteStream output;
        InflateStream(QByteArrayView(stream).first(split), QByteArrayView(stream).sliced(split),
                      output);
        EXPECT_TRUE(output.bytes == SentImage(image)) << split;
    }
}

}  // namespace
