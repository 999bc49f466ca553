#include "firmware/Inflate.h"

#include <libdeflate.h>
#include <zlib.h>
#include <algorithm>
#include <cstring>
#include <memory>

#include "core/Errors.h"

namespace {

// zlib counts buffer lengths in 32 bits; longer buffers are handed over in slices.
constexpr qsizetype kMaxSlice = qsizetype(1) << 30;
// Printer images pack to about a third of their size; start the image buffer a little above
// that so that a typical file needs one or two enlargements at most.
constexpr qsizetype kExpectedPackRatio = 4;
constexpr qsizetype kMinImageBuffer = 256 * 1024;
constexpr qsizetype kMiB = 1024 * 1024;
// Filler after the image: the printer receives the image followed by these bytes.
constexpr qsizetype kImagePadding = 8;
// CMF and FLG, in front of the deflate data.
constexpr qsizetype kZlibHeaderSize = 2;

// Owns one zlib inflater for the length of an inflate, also when an error leaves it.
class Inflater {
public:
    Inflater() {
        const int status = inflateInit(&stream_);
        if (status != Z_OK)
            throw CommandError(QString::fromLatin1(zError(status)));
    }
    ~Inflater() { inflateEnd(&stream_); }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    z_stream& Stream() { return stream_; }

private:
    z_stream stream_{};
};

// zlib's text for the status ("data error"), with its note on the cause when it has one.
QString ZlibErrorText(int status, const char* note) {
    QString text = QString::fromLatin1(zError(status));
    if (note != nullptr && *note != '\0')
        text += QStringLiteral(" (%1)").arg(QLatin1String(note));
    return text;
}

QString SizeText(qsizetype bytes) {
    if (bytes >= kMiB && bytes % kMiB == 0)
        return QStringLiteral("%1 MiB").arg(bytes / kMiB);
    return QStringLiteral("%1 bytes").arg(bytes);
}

// Hands the pieces of a packed stream to the inflater one slice at a time, in order.
class PackedInput {
public:
    PackedInput(QByteArrayView header, QByteArrayView body) : pieces_{header, body} {}

    bool Exhausted() const {
        for (int i = piece_; i < kPieces; ++i) {
            if (offset(i) < pieces_[i].size())
                return false;
        }
        return true;
    }

    // Points the inflater at the next unread slice when it has used up the current one.
    void Refill(z_stream& stream) {
        if (stream.avail_in != 0)
            return;
        while (piece_ < kPieces && offset_ == pieces_[piece_].size()) {
            ++piece_;
            offset_ = 0;
        }
        if (piece_ == kPieces)
            return;
        const QByteArrayView piece = pieces_[piece_];
        const qsizetype slice = std::min(piece.size() - offset_, kMaxSlice);
        // zlib never writes through next_in; the cast only satisfies its old C signature.
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data() + offset_));
        stream.avail_in = uInt(slice);
        offset_ += slice;
    }

private:
    static constexpr int kPieces = 2;
    qsizetype offset(int i) const { return i == piece_ ? offset_ : 0; }

    QByteArrayView pieces_[kPieces];
    int piece_ = 0;
    qsizetype offset_ = 0;
};

// An image beyond the limit: the image inflated so far is dropped before the error leaves.
struct TooLargeImage {
    QString text;
};

TooLargeImage TooLarge(qsizetype imageLimit) {
    return {QStringLiteral("The firmware image inflates to more than %1; the file is damaged or "
                           "not a firmware file.")
                .arg(SizeText(imageLimit))};
}

// The image buffer to start with: new bytes of a QByteArray stay uninitialised, so memory the
// image does not reach is never touched and costs nothing.
qsizetype FirstImageBuffer(qsizetype packedSize, qsizetype bufferLimit) {
    return std::min(std::max(packedSize * kExpectedPackRatio, kMinImageBuffer), bufferLimit);
}

// zlib's streaming inflate: the image buffer grows as the image comes out, and a damaged stream
// leaves what was inflated before the damage. Throws CommandError as InflateStream does.
void InflateWithZlib(QByteArrayView header, QByteArrayView body, QByteArray& image,
                     qsizetype imageLimit) {
    Inflater inflater;
    z_stream& stream = inflater.Stream();
    PackedInput input(header, body);

    // The buffer never grows beyond one byte over the limit: that byte is how an image that is
    // too large shows itself without inflating any further.
    const qsizetype bufferLimit = imageLimit + 1;
    image.resize(FirstImageBuffer(header.size() + body.size(), bufferLimit));
    qsizetype produced = 0;

    for (;;) {
        if (produced == image.size()) {
            // Growing by doubling keeps the number of enlargements small; large blocks are
            // moved by the system's page mapping rather than copied.
            const qsizetype grown = std::min(image.size() * 2, bufferLimit);
            image.reserve(grown);
            image.resize(grown);
        }
        input.Refill(stream);
        stream.next_out = reinterpret_cast<Bytef*>(image.data() + produced);
        stream.avail_out = uInt(std::min(image.size() - produced, kMaxSlice));
        const uInt roomBefore = stream.avail_out;

        const int status = inflate(&stream, Z_NO_FLUSH);
        produced += roomBefore - stream.avail_out;

        if (produced > imageLimit)
            throw TooLarge(imageLimit);
        if (status == Z_STREAM_END)
            break;
        if (status == Z_OK)
            continue;
        // No progress was possible: either the image buffer is full and grows above, or the
        // inflater used up this slice and more of the packed stream is left.
        if (status == Z_BUF_ERROR && (stream.avail_out == 0 || !input.Exhausted()))
            continue;

        // The packed stream ended early (buffer error) or is damaged (data error). The bytes
        // inflated up to here stay in the output, so what the technician sees is never garbage.
        image.resize(produced);
        throw CommandError(ZlibErrorText(status, stream.msg));
    }
    image.resize(produced);
}

// The whole-buffer inflate, about twice as fast as zlib's on firmware images. It takes the
// deflate data in one piece and needs room for the whole image up front, so a buffer that turns
// out too small is enlarged and the inflate starts over. False when it leaves the stream to zlib:
// a stream it cannot take in one piece or whose header it does not vouch for, and any damage,
// whose wording and partial image only zlib gives.
bool InflateWhole(QByteArrayView header, QByteArrayView body, QByteArray& image,
                  qsizetype imageLimit) {
    // The deflate data in one piece: right after a header given apart, or inside a stream given
    // whole.
    QByteArrayView zlibHeader = header;
    QByteArrayView deflate = body;
    if (header.size() != kZlibHeaderSize) {
        if (!header.isEmpty() && !body.isEmpty())
            return false;
        const QByteArrayView whole = header.isEmpty() ? body : header;
        if (whole.size() < kZlibHeaderSize)
            return false;
        zlibHeader = whole.first(kZlibHeaderSize);
        deflate = whole.sliced(kZlibHeaderSize);
    }
    // What firmware files hold: deflate with a 32 KiB window, a valid header check, no preset
    // dictionary. zlib judges anything else.
    const unsigned cmf = uchar(zlibHeader[0]);
    const unsigned flg = uchar(zlibHeader[1]);
    if (cmf != 0x78 || (cmf << 8 | flg) % 31 != 0 || (flg & 0x20) != 0)
        return false;

    const std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> decompressor(
        libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
    if (!decompressor)
        return false;
    const qsizetype bufferLimit = imageLimit + 1;
    qsizetype room = FirstImageBuffer(header.size() + body.size(), bufferLimit);
    for (;;) {
        image.reserve(room);
        image.resize(room);
        size_t used = 0;
        size_t produced = 0;
        const libdeflate_result result = libdeflate_deflate_decompress_ex(
            decompressor.get(), deflate.data(), size_t(deflate.size()), image.data(), size_t(room),
            &used, &produced);
        if (result == LIBDEFLATE_INSUFFICIENT_SPACE) {
            if (room == bufferLimit)
                throw TooLarge(imageLimit);
            // Every start-over inflates the image again: grow in large steps.
            room = room > bufferLimit / 4 ? bufferLimit : room * 4;
            continue;
        }
        if (result != LIBDEFLATE_SUCCESS)
            return false;
        if (qsizetype(produced) > imageLimit)
            throw TooLarge(imageLimit);
        const QByteArrayView check = deflate.sliced(qsizetype(used));
        if (check.size() < 4)
            return false;
        const quint32 expected = quint32(uchar(check[0])) << 24 | quint32(uchar(check[1])) << 16 |
                                 quint32(uchar(check[2])) << 8 | quint32(uchar(check[3]));
        if (libdeflate_adler32(1, image.constData(), produced) != expected)
            return false;
        image.resize(qsizetype(produced));
        return true;
    }
}

}  // namespace

void InflateStream(QByteArrayView header, QByteArrayView body, ByteStream& output,
                   qsizetype imageLimit) {
    imageLimit = std::max<qsizetype>(imageLimit, 0);
    QByteArray& image = output.bytes;
    image = QByteArray();
    output.position = 0;
    try {
        if (!InflateWhole(header, body, image, imageLimit)) {
            image = QByteArray();
            InflateWithZlib(header, body, image, imageLimit);
        }
    } catch (const TooLargeImage& tooLarge) {
        image = QByteArray();
        throw CommandError(tooLarge.text);
    }

    const qsizetype produced = image.size();
    image.resize(produced + kImagePadding);
    std::memset(image.data() + produced, 0, kImagePadding);
    // Give back the unused end of a generous first guess; the sender thread keeps the image for
    // the whole transfer.
    if (image.capacity() - image.size() > kMiB)
        image.squeeze();
}

void InflateImage(QByteArrayView packed, ByteStream& output, qsizetype imageLimit) {
    InflateStream(packed, QByteArrayView(), output, imageLimit);
}
