/*
 * Reads and writes printer properties by name over the ACL exchange. Every getter goes through
 * QueryOid, and two of them then trim or convert the value.
 */
#include "acl/OidAccess.h"

#include "acl/AclCommand.h"
#include "acl/AclExchange.h"
#include "core/Conversions.h"
#include "usb/DeviceIo.h"

QByteArray QueryOid(PrinterLink& link, const QByteArray& name) {
    const QByteArray answer = SendAclText(link, AclCode(AclCommand::QueryOid), OidQueryText(name));
    // An answer of at most one byte announces no value, so no second read is made.
    if (answer.size() <= 1)
        return {};
    return ReadFollowingTransfer(link);
}

void SetOid(PrinterLink& link, const QByteArray& assignment) {
    SendAclText(link, AclCode(AclCommand::SetOid), assignment);
}

QByteArray GetPrintName(PrinterLink& link) {
    return QueryOid(link, kOidPrintName);
}
QByteArray GetFirmwareVersion(PrinterLink& link) {
    return QueryOid(link, kOidFirmwareVersion);
}
QByteArray GetEngineVersion(PrinterLink& link) {
    return QueryOid(link, kOidEngineVersion);
}
QByteArray GetMemorySize(PrinterLink& link) {
    return QueryOid(link, kOidMemorySize);
}
QByteArray GetMacAddress(PrinterLink& link) {
    return QueryOid(link, kOidMacAddress);
}
QByteArray GetSerialNumber(PrinterLink& link) {
    return QueryOid(link, kOidSerialNumber).left(10);
}
QByteArray GetProductModel(PrinterLink& link) {
    // A value "1234" becomes "04D2". An empty value has no digits and throws; only a single NUL
    // gives an empty model number.
    return ProductModelFromValue(QueryOid(link, kOidProductModel));
}
