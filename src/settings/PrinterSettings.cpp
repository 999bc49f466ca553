#include "settings/PrinterSettings.h"

#include "acl/AclCommand.h"
#include "acl/AclExchange.h"
#include "acl/OidAccess.h"
#include "core/Conversions.h"

namespace {

QByteArray Parameters(AclCommand command, int value = 0) {
    return AclParameterBytes(command, static_cast<uint8_t>(value & 0xFF));
}

QByteArray Assignment(const char* oid, int value) {
    return QByteArray(oid) + '=' + QByteArray::number(value);
}

}  // namespace

void SetLanguageCode(int language) {
    SetOid(Assignment(kOidLanguageCode, language & 0xFF));
}

void PrintInternalPage(int page) {
    SendAclDataNoReply(AclCode(AclCommand::PrintInternalPage),
                       Parameters(AclCommand::PrintInternalPage, page), kAclParameterCount);
}

QByteArray SetSleepTime(int32_t minutes) {
    const QByteArray reply =
        SendAclData(AclCode(AclCommand::SetSleepTime),
                    Parameters(AclCommand::SetSleepTime, minutes), kAclParameterCount);
    return "Set Sleep Time: " + TextToHex(reply);
}

void RestoreFactorySettings() {
    SetOid(Assignment(kOidRestoreFlag, 1));
}

QByteArray ClearPageCounters() {
    const QByteArray reply =
        SendAclData(AclCode(AclCommand::ClearPageCounters),
                    Parameters(AclCommand::ClearPageCounters), kAclParameterCount);
    return "Clear Page Counter: " + reply;
}
