#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include "firmware/Inflate.h"

// A look at a firmware file without a printer: what the upgrade would make of it (a packed file
// extracted, or a raw image sent as it is), the checksums to compare with the support desk's,
// and what is wrong with it. The upgrade itself refuses what is plainly not firmware by the same
// judgement (PlainlyNotFirmware).

struct FirmwareInspection {
    qint64 fileBytes = 0;
    QByteArray sha256;  // of the file, hexadecimal
    // Named .fwr and starting with "$FWR": extracted before it is sent. Otherwise a raw image.
    bool packed = false;
    // Why the file is packed or raw, in a few words.
    QString kindReason;
    // A packed file that extracts: the image as the printer receives it, its 8 zero bytes after
    // it included.
    qint64 imageBytes = 0;
    QByteArray imageSha256;  // hexadecimal; empty when there is no image
    // A packed file's trailer, "$PSN" and what follows, as the file holds it; empty without one.
    QByteArray trailer;
    // Why a packed file does not extract, in one line; empty when it does.
    QString damage;
    // What the file plainly is instead of firmware ("a web page (HTML)"); empty otherwise.
    QString notFirmware;
    // The lines the technician should read before sending the file, each naming the file.
    QStringList warnings;

    // The upgrade would send the file as it is meant to be sent: not damaged, not empty, and
    // nothing else but firmware as far as can be told.
    bool Sendable() const { return damage.isEmpty() && fileBytes > 0 && notFirmware.isEmpty(); }
};

// Inspects the firmware file `fileName` whose bytes are `bytes` (none: an empty file). A packed
// file is inflated whole, with its check value, as the upgrade extracts it (up to `imageLimit`).
FirmwareInspection InspectFirmware(const QString& fileName, const QByteArray& bytes,
                                   qsizetype imageLimit = kMaxInflatedImageSize);

// What a file is, judged by its first bytes, when it is plainly not firmware: "a web page
// (HTML)", "text", an archive, a compressed file, a PDF document or a picture. Empty when
// nothing is plain: a firmware image, packed or raw, is never taken for any of these.
QString PlainlyNotFirmware(QByteArrayView bytes);

// The lines the upgrade says about a file. The one for a raw image under a ".fwr" name.
QString FwrButRawWarning(const QString& fileName);
// A file that is plainly `what` (PlainlyNotFirmware): the warning when it is sent anyway, and
// the command line's refusal.
QString NotFirmwareWarning(const QString& fileName, const QString& what);
QString NotFirmwareRefusal(const QString& fileName, const QString& what);
