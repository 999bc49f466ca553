/*
 * Builds the identity text, its digest and encoding, and a proposed file name; IdentityText()
 * takes the core once and hashes that same value, so the digest matches the fields in front of it.
 */
#include "identity/IdentityText.h"

#include <QCryptographicHash>

#include "core/Conversions.h"

QByteArray IdentityCore(const IdentityFields& fields) {
    return TrimControl(fields.serialNumber) + "::" + TrimControl(fields.modelCode) +
           "::" + TrimControl(fields.macAddress) + "::" + TrimControl(fields.firmwareVersion);
}

QByteArray IdentityText(const IdentityFields& fields) {
    const QByteArray core = IdentityCore(fields);
    return core + "$SIG" + Md5Hex(core) + "::" + TrimControl(fields.build) +
           "::" + TrimControl(fields.memorySize) + "::" + fields.printName +
           "::" + fields.engineVersion + "::" + kProgramVersion;
}

QByteArray Base64Encode(const QByteArray& text) {
    return text.toBase64();
}

QByteArray Md5Hex(const QByteArray& text) {
    return QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex();
}

QString ProposedIdFileName(const QByteArray& serial) {
    QString name = QString::fromLatin1(serial);
    // One character replaces one, in place, so the length stays: serial "A/1\2" gives
    // "KorvexID_A_1_2.txt".
    for (QChar& c : name) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7F || u == u'/' || u == u'\\')
            c = u'_';
    }
    return QStringLiteral("KorvexID_") + name + QStringLiteral(".txt");
}
