#pragma once

#include <QByteArray>
#include <QString>

#include "core/ProgramVersion.h"

// The identity text that a support desk decodes: eight printer fields and the program version,
// joined by "::", signed with the MD5 of its first four fields, shown Base64-encoded.

struct IdentityFields {
    QByteArray serialNumber;
    QByteArray modelCode;
    QByteArray macAddress;
    QByteArray firmwareVersion;
    QByteArray build;
    QByteArray memorySize;
    QByteArray printName;      // goes into the text untrimmed
    QByteArray engineVersion;  // goes into the text untrimmed
};

// Serial number, model code, MAC address and firmware version, trimmed, joined by "::".
QByteArray IdentityCore(const IdentityFields& fields);

// The core, "$SIG", the core's digest, then build, memory size, print name, engine version and
// the program version, all joined by "::". The fields are taken as they stand (defaults applied
// by the caller).
QByteArray IdentityText(const IdentityFields& fields);

QByteArray Base64Encode(const QByteArray& text);
QByteArray Md5Hex(const QByteArray& text);

// "KorvexID_" + serial + ".txt". The serial number comes from the printer: characters that would
// name another folder or cannot stand in a file name (path separators, control characters, NUL)
// become "_", so the proposal always names a file in the dialog's folder.
QString ProposedIdFileName(const QByteArray& serial);
