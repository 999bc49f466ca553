#pragma once

#include <QByteArray>

#include "acl/OidValues.h"
#include "usb/PrinterLink.h"

// Printer properties read and written as named OIDs, each carried as the text of one ACL
// exchange on the open printer link given. Values come back exactly as the printer sent them (NUL
// bytes, line ends and all); an empty value means the printer gave none.

// The value of one OID. The printer first answers the query; only when that answer's payload is
// longer than one byte does the value follow, as one further read of up to 1024 bytes.
QByteArray QueryOid(PrinterLink& link, const QByteArray& name);

// Sends an assignment "NAME=VALUE"; the printer's answer is read and dropped.
void SetOid(PrinterLink& link, const QByteArray& assignment);

QByteArray GetPrintName(PrinterLink& link);
QByteArray GetFirmwareVersion(PrinterLink& link);
QByteArray GetEngineVersion(PrinterLink& link);
QByteArray GetMemorySize(PrinterLink& link);
QByteArray GetMacAddress(PrinterLink& link);
// The first 10 characters of the serial number; a shorter one whole.
QByteArray GetSerialNumber(PrinterLink& link);
// The model number in upper-case hexadecimal (see ProductModelFromValue). Throws CommandError.
QByteArray GetProductModel(PrinterLink& link);
