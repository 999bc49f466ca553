#include "acl/OidAccess.h"

#include "acl/AclCommand.h"
#include "acl/AclExchange.h"
#include "core/Conversions.h"
#include "core/SharedState.h"
#include "usb/DeviceIo.h"

QByteArray QueryOid(const QByteArray& name) {
    const QByteArray answer = SendAclText(AclCode(AclCommand::QueryOid), OidQueryText(name));
    if (answer.size() <= 1)
        return {};
    return ReadFollowingTransfer();
}

void SetOid(const QByteArray& assignment) {
    SendAclText(AclCode(AclCommand::SetOid), assignment);
}

QByteArray GetPrintName() {
    return QueryOid(kOidPrintName);
}
QByteArray GetFirmwareVersion() {
    return QueryOid(kOidFirmwareVersion);
}
QByteArray GetEngineVersion() {
    return QueryOid(kOidEngineVersion);
}
QByteArray GetMemorySize() {
    return QueryOid(kOidMemorySize);
}
QByteArray GetMacAddress() {
    return QueryOid(kOidMacAddress);
}
QByteArray GetSerialNumber() {
    return QueryOid(kOidSerialNumber).left(10);
}
QByteArray GetProductModel() {
    return ProductModelFromValue(QueryOid(kOidProductModel));
}
