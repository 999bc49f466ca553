// The hash of a recorded link's block stream: whatever the sizes of the writes, copied or shared
// with the sender's image, and however far the hashing thread lags behind them, each "blocks"
// line carries the SHA-256 of exactly the bytes written before its checkpoint, the lines come in
// their order, and Drain() returns the hash of everything added once the lines before it are in
// the file.

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "recording/BlockStreamHasher.h"

namespace {

constexpr qsizetype kMiB = 1024 * 1024;
constexpr qsizetype kCheckpoint = 0;  // in the table of writes: a checkpoint, not a block
constexpr qsizetype kDrain = -1;      // the sender waits for the thread, as at a failed write
constexpr qsizetype kShare = -2;      // the blocks from here on are shared, not copied
constexpr qsizetype kDropImage = -3;  // the sender lets go of the image its blocks share

// The events of the recording, after its header.
QList<QJsonObject> Lines(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    QList<QByteArray> text = file.readAll().split('\n');
    EXPECT_TRUE(QJsonDocument::fromJson(text.takeFirst()).object().contains("format"));
    QList<QJsonObject> lines;
    for (const QByteArray& line : text) {
        if (!line.isEmpty())
            lines.append(QJsonDocument::fromJson(line).object());
    }
    return lines;
}

std::string Sha256Hex(QByteArrayView bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
}

TEST(BlockStreamHasher, EveryCheckpointCarriesTheHashOfTheBlocksBeforeIt) {
    // Runs of small and of printer-sized writes; more than the queue holds without a
    // checkpoint, so the thread is woken only by the full queue; a single write larger than
    // the whole queue; then the same kinds of writes shared with an image that the sender lets
    // go of while they still wait to be hashed; and last a checkpoint after megabytes still to
    // hash, with no Drain() before the hasher goes.
    static_assert(BlockStreamHasher::kMostQueuedBytes == 8 * kMiB);
    QList<qsizetype> writes = {1, 2048, kCheckpoint, 64 * 1024, 64 * 1024 + 7, kCheckpoint, kDrain};
    writes += {3 * kMiB, 3 * kMiB, 3 * kMiB + 1, 5, kCheckpoint};
    writes += {9 * kMiB + 3, kDrain, kCheckpoint};
    for (int i = 0; i < 300; ++i) writes.append(1000 + i);
    writes += {kShare, 2048, 3 * kMiB, 3 * kMiB, 3 * kMiB + 1, kDropImage, kCheckpoint, 5, kDrain};
    writes += {9 * kMiB + 3, kDropImage, kCheckpoint};
    for (int i = 0; i < 300; ++i) writes.append(2000 + i);
    writes += {3 * kMiB, kDropImage, kCheckpoint};

    QByteArray stream(48 * kMiB, Qt::Uninitialized);
    for (qsizetype i = 0; i < stream.size(); ++i) stream[i] = char((i * 7 + i / 4093) % 251);

    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("blocks.jsonl"));
    RecordingFile file;
    ASSERT_TRUE(file.Open(path, QStringLiteral("test"), {}).isEmpty());
    std::vector<std::string> expected;  // the hash each line is to carry
    {
        BlockStreamHasher hasher(file);
        qsizetype added = 0;
        bool shared = false;
        QByteArray image;  // a copy of the stream of its own, so that the hasher's is the last
        for (const qsizetype write : writes) {
            if (write == kShare) {
                shared = true;
            } else if (write == kDropImage) {
                image = QByteArray();
            } else if (write == kCheckpoint) {
                expected.push_back(Sha256Hex(QByteArrayView(stream).first(added)));
                hasher.Checkpoint(JsonLine().Add("line", int(expected.size() - 1)), added);
            } else if (write == kDrain) {
                EXPECT_EQ(hasher.Drain().toHex().toStdString(),
                          Sha256Hex(QByteArrayView(stream).first(added)));
                EXPECT_EQ(size_t(Lines(path).size()), expected.size());
            } else {
                ASSERT_LE(added + write, stream.size());
                if (shared) {
                    if (image.isEmpty())
                        image = QByteArray(stream.constData(), stream.size());
                    hasher.AddShared(image, added, write);
                } else {
                    hasher.Add(stream.constData() + added, write);
                }
                added += write;
            }
        }
    }

    const QList<QJsonObject> lines = Lines(path);
    ASSERT_EQ(size_t(lines.size()), expected.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(lines[i]["event"], "blocks");
        EXPECT_EQ(lines[i]["line"], int(i));
        EXPECT_EQ(lines[i]["sha256"].toString().toStdString(), expected[size_t(i)]);
    }
}

}  // namespace
