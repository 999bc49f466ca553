#include "firmware/Inflate.h"

#include <zlib.h>
#include <algorithm>
#include <cstring>

#include "core/Errors.h"
#include "core/WaitHook.h"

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

}  // namespace

void InflateStream(QByteArrayView header, QByteArrayView body, ByteStream& output,
                   qsizetype imageLimit) {
    imageLimit = std::max<qsizetype>(imageLimit, 0);
    Inflater inflater;
    z_stream& stream = inflater.Stream();
    PackedInput input(header, body);

    // The buffer never grows beyond one byte over the limit: that byte is how an image that is
    // too large shows itself without inflating any further.
    const qsizetype bufferLimit = imageLimit + 1;
    QByteArray& image = output.bytes;
    image = QByteArray();
    output.position = 0;
    // New bytes of a QByteArray stay uninitialised, so memory the image does not reach is never
    // touched and costs nothing.
    const qsizetype guess = (header.size() + body.size()) * kExpectedPackRatio;
    image.resize(std::min(std::max(guess, kMinImageBuffer), bufferLimit));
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

        if (produced > imageLimit) {
            output.bytes = QByteArray();
            throw CommandError(QStringLiteral("The firmware image inflates to more than %1; the "
                                              "file is damaged or not a firmware file.")
                                   .arg(SizeText(imageLimit)));
        }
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

    image.resize(produced + kImagePadding);
    std::memset(image.data() + produced, 0, kImagePadding);
    // Give back the unused end of a generous first guess; the sender thread keeps the image for
    // the whole transfer.
    if (image.capacity() - image.size() > kMiB)
        image.squeeze();

    // The inflate held the window's thread for a while: let it catch up before going on.
    RunWaitHook();
}

void InflateImage(QByteArrayView packed, ByteStream& output, qsizetype imageLimit) {
    InflateStream(packed, QByteArrayView(), output, imageLimit);
}
