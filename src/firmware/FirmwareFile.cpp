#include "firmware/FirmwareFile.h"

#include <limits>

#include "core/RunContext.h"

namespace {

constexpr char kFwrExtension[] = ".fwr";
const QByteArrayView kFwrMagic("$FWR");
const QByteArrayView kTrailerMark("$PSN");
// Offset of the packed stream's blanked header bytes, right after the magic.
constexpr qsizetype kStreamHeaderOffset = 4;
constexpr qsizetype kStreamBodyOffset = 6;
// The header bytes every packed stream was written with: deflate, 32 KiB window, default level.
const QByteArrayView kStreamHeader("\x78\x9C", 2);

QString Extension(const QString& fileName) {
    const QString lastComponent = fileName.mid(fileName.lastIndexOf(u'/') + 1);
    const qsizetype dot = lastComponent.lastIndexOf(u'.');
    return dot < 0 ? QString() : lastComponent.mid(dot);
}

}  // namespace

bool HasFwrName(const QString& fileName) {
    return Extension(fileName) == QLatin1String(kFwrExtension);
}

bool IsFwrFile(const ByteStream& image, const QString& fileName) {
    return HasFwrName(fileName) && QByteArrayView(image.bytes).startsWith(kFwrMagic);
}

bool FindPayloadEnd(const ByteStream& image, int32_t& payloadEnd) {
    payloadEnd = kNoPayloadEnd;
    const qsizetype lastDollar = image.bytes.lastIndexOf('$');
    if (lastDollar < 0 || lastDollar > std::numeric_limits<int32_t>::max())
        return false;
    if (!QByteArrayView(image.bytes).sliced(lastDollar).startsWith(kTrailerMark))
        return false;
    payloadEnd = int32_t(lastDollar);
    return true;
}

bool ExtractFirmware(const RunContext& context, std::unique_ptr<ByteStream>& image,
                     int32_t payloadEnd, qsizetype imageLimit) {
    context.Log("Extract firmware", 0);
    if (!image)
        return false;
    const QByteArrayView file(image->bytes);
    if (payloadEnd < kStreamBodyOffset || payloadEnd > file.size())
        return false;
    if (file[kStreamHeaderOffset] != 0 || file[kStreamHeaderOffset + 1] != 0)
        return false;

    // The loaded file stays alive, untouched, while the image is inflated straight from its bytes
    // with the real header bytes fed in front: no copy of the packed stream is made.
    const std::unique_ptr<ByteStream> loadedFile = std::move(image);
    image = std::make_unique<ByteStream>();
    InflateStream(kStreamHeader, file.sliced(kStreamBodyOffset, payloadEnd - kStreamBodyOffset),
                  *image, imageLimit);

    // The inflate held the window's thread for a while: let it catch up before going on.
    context.Pump();
    return image->Size() > 0;
}

bool UnpackWholeFwrFile(const RunContext& context, std::unique_ptr<ByteStream>& image) {
    if (!image || !QByteArrayView(image->bytes).startsWith(kFwrMagic))
        return false;
    auto packed = std::make_unique<ByteStream>();
    packed->bytes = image->bytes.mid(kFwrMagic.size());
    image = std::move(packed);
    QByteArray& bytes = image->bytes;
    // A stream stored with its header bytes blanked is inflated whole; anything else goes as it is.
    if (bytes.size() >= 2 && bytes[0] == 0 && bytes[1] == 0) {
        bytes[0] = kStreamHeader[0];
        bytes[1] = kStreamHeader[1];
        auto inflated = std::make_unique<ByteStream>();
        InflateImage(bytes, *inflated);
        context.Pump();
        image = std::move(inflated);
    }
    return true;
}
