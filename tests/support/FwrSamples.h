#pragma once

#include <QByteArray>
#include <QString>

// Builders of sample firmware files, packed with zlib the way real ".fwr" files are, so that a
// test can spoil exactly the part it is about. Link the target korvex_fwr_samples.
namespace fwr_samples {

// A trailer body as firmware files carry it: no "$" byte.
inline constexpr char kTrailerBody[] = "PSN KX-2250 05.02.00 build 1187";

// A complete zlib stream of `image` (header 78 9C, deflate data, Adler-32), default level.
QByteArray ZlibStream(const QByteArray& image);

// "$FWR" + `stream` with its two header bytes blanked + "$PSN" + `trailerBody`.
QByteArray FwrFromStream(const QByteArray& stream, const QByteArray& trailerBody = kTrailerBody);

// A valid ".fwr" file whose image is `image`.
QByteArray FwrFile(const QByteArray& image, const QByteArray& trailerBody = kTrailerBody);

// A firmware-like image of `size` bytes, the same for the same seed: runs of code-like bytes,
// text, zero padding and a few incompressible blocks.
QByteArray FirmwareLikeImage(qsizetype size, quint32 seed = 1);

// The image a printer receives for `image`: the image followed by 8 zero bytes.
QByteArray SentImage(const QByteArray& image);

// Writes `bytes` to `path`, replacing the file; throws std::runtime_error when it cannot.
void WriteSampleFile(const QString& path, const QByteArray& bytes);

}  // namespace fwr_samples
