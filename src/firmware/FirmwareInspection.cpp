#include "firmware/FirmwareInspection.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "core/ByteStream.h"
#include "core/Errors.h"
#include "core/RunContext.h"
#include "core/Sha256.h"
#include "firmware/FirmwareFile.h"

namespace {

// How much of a file is looked at to call it text: a few KiB, as a viewer would.
constexpr qsizetype kTextLook = 8 * 1024;
constexpr qsizetype kStreamHeaderOffset = 4;
constexpr qsizetype kStreamBodyOffset = 6;

struct Signature {
    qsizetype offset;
    QByteArrayView bytes;
    const char* what;
};

// The marks files of these kinds start with. None of them is a way firmware starts: a packed file
// starts with "$FWR", and a raw image with the printer's own code.
const Signature kSignatures[] = {
    {0, QByteArrayView("PK\x03\x04", 4), "a zip archive"},
    {0, QByteArrayView("PK\x05\x06", 4), "a zip archive"},
    {257, QByteArrayView("ustar", 5), "a tar archive"},
    {0, QByteArrayView("7z\xBC\xAF\x27\x1C", 6), "a 7z archive"},
    {0, QByteArrayView("Rar!\x1A\x07", 6), "a RAR archive"},
    {0, QByteArrayView("\x1F\x8B\x08", 3), "a gzip-compressed file"},
    {0, QByteArrayView("\xFD\x37zXZ\x00", 6), "an xz-compressed file"},
    {0, QByteArrayView("\x28\xB5\x2F\xFD", 4), "a zstd-compressed file"},
    {0, QByteArrayView("%PDF-", 5), "a PDF document"},
    {0, QByteArrayView("\x89PNG\r\n\x1A\n", 8), "a PNG image"},
    {0, QByteArrayView("GIF87a", 6), "a GIF image"},
    {0, QByteArrayView("GIF89a", 6), "a GIF image"},
};

bool HasAt(QByteArrayView bytes, qsizetype offset, QByteArrayView mark) {
    return bytes.size() >= offset + mark.size() && bytes.sliced(offset, mark.size()) == mark;
}

// "BZh", the block size, then the mark of the first block or that of the stream's end.
bool Bzip2(QByteArrayView bytes) {
    return HasAt(bytes, 0, "BZh") && bytes.size() > 3 && bytes[3] >= '1' && bytes[3] <= '9' &&
           (HasAt(bytes, 4, QByteArrayView("\x31\x41\x59\x26\x53\x59", 6)) ||
            HasAt(bytes, 4, QByteArrayView("\x17\x72\x45\x38\x50\x90", 6)));
}

// A JPEG starts with the start-of-image marker and, right after it, an application, table or
// frame marker.
bool Jpeg(QByteArrayView bytes) {
    if (!HasAt(bytes, 0, QByteArrayView("\xFF\xD8\xFF", 3)) || bytes.size() < 4)
        return false;
    const uchar marker = uchar(bytes[3]);
    return (marker >= 0xE0 && marker <= 0xEF) || marker == 0xDB || marker == 0xC0 ||
           marker == 0xC4 || marker == 0xFE;
}

// Text throughout: no NUL byte anywhere in the file (firmware code has plenty), and the first few
// KiB nothing but printable characters, tabs, line and page breaks, and well-formed UTF-8.
bool TextLike(QByteArrayView bytes) {
    if (bytes.isEmpty() || std::memchr(bytes.data(), 0, size_t(bytes.size())) != nullptr)
        return false;
    const QByteArrayView look = bytes.first(std::min(bytes.size(), kTextLook));
    for (qsizetype i = 0; i < look.size();) {
        const uchar c = uchar(look[i]);
        if (c < 0x80) {
            if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f') || c == 0x7F)
                return false;
            ++i;
            continue;
        }
        const qsizetype length = c >= 0xC2 && c <= 0xDF   ? 2
                                 : c >= 0xE0 && c <= 0xEF ? 3
                                 : c >= 0xF0 && c <= 0xF4 ? 4
                                                          : 0;
        if (length == 0)
            return false;
        // A character cut by the end of the look is judged by what was seen; one cut by the end
        // of the file is not text.
        if (i + length > look.size())
            return i + length <= bytes.size();
        for (qsizetype k = 1; k < length; ++k) {
            if ((uchar(look[i + k]) & 0xC0) != 0x80)
                return false;
        }
        i += length;
    }
    return true;
}

// A text that opens as a web page does, after a byte order mark and white space.
bool Html(QByteArrayView text) {
    QByteArray start = text.first(std::min(text.size(), kTextLook)).toByteArray().toLower();
    if (start.startsWith("\xEF\xBB\xBF"))
        start.remove(0, 3);
    start = start.trimmed();
    for (const char* opening : {"<!doctype html", "<html", "<head", "<body"}) {
        if (start.startsWith(opening))
            return true;
    }
    return start.startsWith("<?xml") && start.contains("<html");
}

// Inflates a packed file as the upgrade extracts it; `inspection` gets the image or the damage.
void InspectPacked(const QByteArray& bytes, qsizetype imageLimit, FirmwareInspection& inspection) {
    int32_t payloadEnd = kNoPayloadEnd;
    if (!FindPayloadEnd(ByteStream{bytes, 0}, payloadEnd)) {
        inspection.damage =
            QStringLiteral("no \"$PSN\" trailer: the last \"$\" in the file does not start one");
        return;
    }
    inspection.trailer = bytes.mid(payloadEnd);
    if (payloadEnd < kStreamBodyOffset) {
        inspection.damage = QStringLiteral("no packed stream between \"$FWR\" and the trailer");
        return;
    }
    if (bytes[kStreamHeaderOffset] != 0 || bytes[kStreamHeaderOffset + 1] != 0) {
        inspection.damage =
            QStringLiteral("the two header bytes after \"$FWR\" are %1, not blanked (00 00)")
                .arg(QString::fromLatin1(bytes.mid(kStreamHeaderOffset, 2).toHex(' ')));
        return;
    }
    auto image = std::make_unique<ByteStream>(ByteStream{bytes, 0});
    try {
        if (!ExtractFirmware(RunContext(), image, payloadEnd, imageLimit)) {
            inspection.damage = QStringLiteral("the packed stream holds no image");
            return;
        }
    } catch (const CommandError& error) {
        inspection.damage =
            QStringLiteral("the packed stream does not inflate: %1").arg(error.Text());
        return;
    }
    inspection.imageBytes = image->Size();
    inspection.imageSha256 = Sha256Of(image->bytes).toHex();
}

}  // namespace

QString PlainlyNotFirmware(QByteArrayView bytes) {
    for (const Signature& signature : kSignatures) {
        if (HasAt(bytes, signature.offset, signature.bytes))
            return QLatin1String(signature.what);
    }
    if (Bzip2(bytes))
        return QStringLiteral("a bzip2-compressed file");
    if (Jpeg(bytes))
        return QStringLiteral("a JPEG image");
    if (TextLike(bytes))
        return Html(bytes) ? QStringLiteral("a web page (HTML)") : QStringLiteral("text");
    return {};
}

QString FwrButRawWarning(const QString& fileName) {
    return QStringLiteral(
               "The file \"%1\" is named .fwr but is not a packed firmware file: it is "
               "sent as a raw image.")
        .arg(fileName);
}

QString NotFirmwareWarning(const QString& fileName, const QString& what) {
    return QStringLiteral("The file \"%1\" looks like %2, not firmware.").arg(fileName, what);
}

QString NotFirmwareRefusal(const QString& fileName, const QString& what) {
    return QStringLiteral(
               "The file \"%1\" looks like %2, not firmware: nothing was sent. --force "
               "sends it anyway.")
        .arg(fileName, what);
}

FirmwareInspection InspectFirmware(const QString& fileName, const QByteArray& bytes,
                                   qsizetype imageLimit) {
    FirmwareInspection inspection;
    inspection.fileBytes = bytes.size();
    inspection.sha256 = Sha256Of(bytes).toHex();
    const bool fwrName = HasFwrName(fileName);
    inspection.packed = IsFwrFile(ByteStream{bytes, 0}, fileName);
    inspection.kindReason = inspection.packed
                                ? QStringLiteral("named .fwr and starts with \"$FWR\"")
                            : fwrName ? QStringLiteral("named .fwr without the \"$FWR\" mark")
                                      : QStringLiteral("not named .fwr");
    if (bytes.isEmpty()) {
        inspection.warnings.append(
            QStringLiteral("The firmware file \"%1\" is empty: the upgrade refuses it.")
                .arg(fileName));
        return inspection;
    }
    if (inspection.packed) {
        InspectPacked(bytes, imageLimit, inspection);
        return inspection;
    }
    if (fwrName)
        inspection.warnings.append(FwrButRawWarning(fileName));
    inspection.notFirmware = PlainlyNotFirmware(bytes);
    if (!inspection.notFirmware.isEmpty())
        inspection.warnings.append(NotFirmwareWarning(fileName, inspection.notFirmware));
    return inspection;
}
