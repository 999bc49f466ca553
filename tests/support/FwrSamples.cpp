/*
 * Builds sample firmware files in memory: a seeded synthetic image is packed into a zlib stream,
 * which is then framed by markers and a trailer. FwrFile does the last two steps in one go; a test
 * that needs a damaged stream calls ZlibStream and FwrFromStream itself and alters the bytes in
 * between. Failures are thrown as standard exceptions.
 */
#include "support/FwrSamples.h"

#include <zlib.h>
#include <QFile>
#include <random>
#include <stdexcept>

namespace fwr_samples {

QByteArray ZlibStream(const QByteArray& image) {
    // compressBound gives the worst case, so compress2 has room for incompressible input too.
    // packedSize goes in as the capacity and comes back as the real length, to which the array is
    // then cut.
    uLongf packedSize = compressBound(uLong(image.size()));
    QByteArray packed(qsizetype(packedSize), Qt::Uninitialized);
    const int status = compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
                                 reinterpret_cast<const Bytef*>(image.constData()),
                                 uLong(image.size()), Z_DEFAULT_COMPRESSION);
    if (status != Z_OK)
        throw std::runtime_error(zError(status));
    packed.resize(qsizetype(packedSize));
    return packed;
}

QByteArray FwrFromStream(const QByteArray& stream, const QByteArray& trailerBody) {
    // Compressed data may hold a '$' by chance; keeping it out of the body makes the last '$' in
    // the file the start of "$PSN".
    if (trailerBody.contains('$'))
        throw std::invalid_argument("a trailer body holds no '$'");
    QByteArray file = "$FWR" + stream + "$PSN" + trailerBody;
    // Offsets 4 and 5 follow the four bytes of "$FWR", so 78 9C becomes 00 00. With a shorter
    // stream the write would hit the "$PSN" marker instead.
    if (stream.size() >= 2) {
        file[4] = 0;
        file[5] = 0;
    }
    return file;
}

QByteArray FwrFile(const QByteArray& image, const QByteArray& trailerBody) {
    return FwrFromStream(ZlibStream(image), trailerBody);
}

QByteArray FirmwareLikeImage(qsizetype size, quint32 seed) {
    std::mt19937 random(seed);
    // A small instruction vocabulary makes code blocks compress about as well as real code.
    quint32 opcodes[48];
    for (quint32& opcode : opcodes) opcode = random();
    static const char* const kWords[] = {"printer ", "toner ", "paper jam ", "tray ",
                                         "duplex ",  "error ", "%d pages ",  "ready\n",
                                         "sleep ",   "0x%08X "};

    QByteArray image;
    image.reserve(size);
    while (image.size() < size) {
        // The last block takes what is left: a size of 10000 gives blocks of 4096, 4096 and 1808
        // bytes.
        const qsizetype block = std::min<qsizetype>(4096, size - image.size());
        // Out of 20 kinds, 10 are code, 4 text, 3 padding, 2 tables and 1 random bytes. An added
        // or moved random() call changes the images that existing seeds give.
        const quint32 kind = random() % 20;
        QByteArray part;
        if (kind < 10) {  // code: mostly known instruction words, some immediates
            while (part.size() < block) {
                quint32 word = opcodes[random() % 48];
                if (random() % 4 == 0)
                    word = (word & 0xFFFF0000u) | (random() & 0xFFFFu);
                part.append(reinterpret_cast<const char*>(&word), 4);
            }
        } else if (kind < 14) {  // message texts
            while (part.size() < block) part.append(kWords[random() % 10]);
        } else if (kind < 17) {  // padding between sections
            part = QByteArray(block, '\0');
        } else if (kind < 19) {  // lookup tables
            for (qsizetype i = 0; i < block; ++i) part.append(char((i * 7 + kind) & 0xFF));
        } else {  // already packed resources (fonts, images)
            for (qsizetype i = 0; i < block; ++i) part.append(char(random() & 0xFF));
        }
        // Words and phrases may run past the block's end; the cut keeps the image at exactly
        // `size` bytes.
        image.append(part.left(block));
    }
    return image;
}

QByteArray SentImage(const QByteArray& image) {
    return image + QByteArray(8, '\0');
}

void WriteSampleFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        throw std::runtime_error(
            ("cannot write " + path + ": " + file.errorString()).toStdString());
}

}  // namespace fwr_samples
