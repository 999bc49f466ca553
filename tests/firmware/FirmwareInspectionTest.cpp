// What a firmware file is taken for: only what is plain is called "not firmware", never a
// firmware image; and what a packed file that does not extract is said to have wrong.

#include <gtest/gtest.h>

#include "firmware/FirmwareInspection.h"
#include "support/FwrSamples.h"

namespace {

using namespace fwr_samples;

TEST(PlainlyNotFirmware, NamesOnlyWhatTheFirstBytesMakePlain) {
    const QByteArray image = FirmwareLikeImage(64 * 1024, 11);
    QByteArray tar(1024, '\0');
    tar.replace(0, 9, "notes.txt");
    tar.replace(257, 6, QByteArray("ustar\0", 6));
    const struct {
        const char* what;
        QByteArray bytes;
        const char* taken;  // "": nothing plain
    } cases[] = {
        {"a packed file", FwrFile(image), ""},
        {"a raw image that starts with a PJL header", "@PJL ENTER LANGUAGE=FIRMWARE\r\n" + image,
         ""},
        // Text for more than the look, and a NUL far beyond it: still not called text.
        {"text then a NUL", QByteArray(100000, 'a') + '\0', ""},
        {"a control byte", "version 05.02\x01\n", ""},
        {"Latin-1, not UTF-8", "caf\xE9 du coin\n", ""},
        {"a UTF-8 character cut by the end of the file", "Drucker \xC3", ""},
        {"erased flash", QByteArray(4096, '\xFF'), ""},
        {"FF D8 FF without a JPEG marker", QByteArray("\xFF\xD8\xFF\xFF\x00\x10", 6), ""},
        {"BZh without a block mark", QByteArray("BZh9\x00\x00\x00\x00\x00\x00", 10), ""},
        {"UTF-8 text", "Firmware f\xC3\xBCr den Drucker \xE2\x80\x93 Hinweise\n", "text"},
        // A character cut by the end of the look (8 KiB) is judged by what was seen.
        {"a UTF-8 character across the end of the look",
         QByteArray(8 * 1024 - 1, 'a') + "\xC3\xA4 more", "text"},
        {"XML that is no page", "<?xml version=\"1.0\"?>\n<settings/>\n", "text"},
        {"HTML after a byte order mark and blank lines",
         "\xEF\xBB\xBF\r\n  <HTML><body>Forbidden</body></HTML>", "a web page (HTML)"},
        {"XHTML", "<?xml version=\"1.0\"?>\n<!DOCTYPE html>\n<html xmlns=\"x\"></html>",
         "a web page (HTML)"},
        {"tar", tar, "a tar archive"},
        {"7z", QByteArray("7z\xBC\xAF\x27\x1C\x00\x04", 8), "a 7z archive"},
        {"bzip2", QByteArray("BZh91AY&SY\x00\x01", 12), "a bzip2-compressed file"},
        {"xz",
         QByteArray("\xFD"
                    "7zXZ\x00\x00\x04",
                    8),
         "an xz-compressed file"},
        {"zstd", QByteArray("\x28\xB5\x2F\xFD\x24\x00", 6), "a zstd-compressed file"},
        {"JPEG", QByteArray("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11), "a JPEG image"},
        {"GIF", "GIF89a\x01\x00\x01\x00", "a GIF image"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PlainlyNotFirmware(c.bytes), QLatin1String(c.taken)) << c.what;
    // No firmware-like image is taken for anything, also one whose first blocks are all text
    // (a tiny sample of nothing but message texts would be text, and is left out).
    for (quint32 seed = 1; seed <= 100; ++seed)
        EXPECT_EQ(PlainlyNotFirmware(FirmwareLikeImage(128 * 1024, seed)), QString()) << seed;
}

TEST(InspectFirmware, SaysWhyAPackedFileDoesNotExtract) {
    const QByteArray image = FirmwareLikeImage(8192, 2);
    const QByteArray packed = FwrFile(image);
    const struct {
        const char* what;
        QByteArray bytes;
        qsizetype limit;
        const char* damage;
    } cases[] = {
        {"no trailer", packed.left(packed.indexOf("$PSN")), kMaxInflatedImageSize,
         "no \"$PSN\" trailer: the last \"$\" in the file does not start one"},
        {"a \"$\" after the trailer", packed + "$", kMaxInflatedImageSize,
         "no \"$PSN\" trailer: the last \"$\" in the file does not start one"},
        {"the mark and the trailer alone", "$FWR$PSN", kMaxInflatedImageSize,
         "no packed stream between \"$FWR\" and the trailer"},
        {"stream cut short", FwrFromStream(ZlibStream(image).left(100)), kMaxInflatedImageSize,
         "the packed stream does not inflate: buffer error"},
        {"beyond the limit", packed, 4096,
         "the packed stream does not inflate: The firmware image inflates to more than 4096 "
         "bytes"},
    };
    for (const auto& c : cases) {
        const FirmwareInspection inspection = InspectFirmware("P2500.fwr", c.bytes, c.limit);
        EXPECT_TRUE(inspection.packed) << c.what;
        EXPECT_TRUE(inspection.damage.startsWith(QLatin1String(c.damage)))
            << c.what << ": " << inspection.damage.toStdString();
        EXPECT_FALSE(inspection.Sendable()) << c.what;
        EXPECT_EQ(inspection.imageBytes, 0) << c.what;
        EXPECT_TRUE(inspection.imageSha256.isEmpty()) << c.what;
    }
    // Within the limit, exactly at it.
    const FirmwareInspection atLimit = InspectFirmware("P2500.fwr", packed, image.size());
    EXPECT_EQ(atLimit.damage, QString());
    EXPECT_EQ(atLimit.imageBytes, SentImage(image).size());
}

}  // namespace
