// Feeds arbitrary bytes to the firmware file checks and the extraction, as a loaded ".fwr"
// file, and to the inflate alone, as the hidden upgrade variant uses it. Besides crashes, leaks
// and oversized allocations, it stops on a broken promise of the extraction.

#include <memory>

#include "BrokenPromise.h"
#include "core/ByteStream.h"
#include "core/Errors.h"
#include "firmware/FirmwareFile.h"
#include "firmware/Inflate.h"

namespace {

// Far below the program's limit, so that a packed bomb is stopped within milliseconds.
constexpr qsizetype kFuzzImageLimit = 1024 * 1024;
constexpr qsizetype kPadding = 8;

void CheckExtraction(std::unique_ptr<ByteStream>& loaded, const QByteArray& file) {
    int32_t payloadEnd = 0;
    const bool found = FindPayloadEnd(*loaded, payloadEnd);
    Expect(found == (payloadEnd != kNoPayloadEnd), "a payload end exactly when found");
    Expect(!found || (payloadEnd + 4 <= file.size() && file.mid(payloadEnd, 4) == "$PSN" &&
                      !file.mid(payloadEnd + 1).contains('$')),
           "the payload end is the last $ and starts $PSN");
    try {
        if (ExtractFirmware(RunContext(), loaded, payloadEnd, kFuzzImageLimit)) {
            const QByteArray& image = loaded->bytes;
            Expect(image.size() >= kPadding && image.size() <= kFuzzImageLimit + kPadding,
                   "an extracted image within the limit");
            Expect(image.endsWith(QByteArray(kPadding, '\0')), "the image ends in 8 zero bytes");
        } else {
            Expect(loaded->bytes == file, "a rejected file stays loaded unchanged");
        }
    } catch (const CommandError&) {
        Expect(loaded->Size() <= kFuzzImageLimit, "a failed inflate keeps a bounded image");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray file(reinterpret_cast<const char*>(data), qsizetype(size));
    auto loaded = std::make_unique<ByteStream>(ByteStream{file, 0});
    if (IsFwrFile(*loaded, QStringLiteral("/media/usb/update.fwr"))) {
        CheckExtraction(loaded, file);
    } else {
        ByteStream image;
        try {
            InflateImage(file, image, kFuzzImageLimit);
            Expect(image.bytes.endsWith(QByteArray(kPadding, '\0')),
                   "a complete inflate is padded");
        } catch (const CommandError&) {
        }
    }
    return 0;
}
