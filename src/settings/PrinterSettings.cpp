/*
 * Sends single settings and commands to a printer over its link, either as an "oid=value" text
 * through SetOid or as an ACL command with its parameter bytes. Each exchange runs inside
 * AnswerOrNothing, which turns a silent printer into an empty answer and lets other exceptions
 * through to the caller.
 */
#include "settings/PrinterSettings.h"

#include "acl/AclCommand.h"
#include "acl/AclExchange.h"
#include "acl/OidAccess.h"
#include "core/Conversions.h"
#include "core/Errors.h"

namespace {

QByteArray Parameters(AclCommand command, int value = 0) {
    // Only the low eight bits are passed on: 5 stays 5, 300 becomes 44 and -1 becomes 255.
    return AclParameterBytes(command, static_cast<uint8_t>(value & 0xFF));
}

QByteArray Assignment(const char* oid, int value) {
    return QByteArray(oid) + '=' + QByteArray::number(value);
}

// A setting the printer does not answer shows its empty answer, as the settings box always
// has; the command line tells silence by what went back and forth.
template <typename Exchange>
QByteArray AnswerOrNothing(Exchange exchange) {
    try {
        return exchange();
    } catch (const PrinterSilenceError&) {
        return {};
    }
}

}  // namespace

void SetLanguageCode(PrinterLink& link, int language) {
    AnswerOrNothing([&] {
        // The empty array returned after it only gives AnswerOrNothing the bytes it has to return.
        SetOid(link, Assignment(kOidLanguageCode, language & 0xFF));
        return QByteArray();
    });
}

void PrintInternalPage(PrinterLink& link, int page) {
    AnswerOrNothing([&] {
        return SendAclDataNoReply(link, AclCode(AclCommand::PrintInternalPage),
                                  Parameters(AclCommand::PrintInternalPage, page),
                                  kAclParameterCount);
    });
}

QByteArray SetSleepTime(PrinterLink& link, int32_t minutes) {
    const QByteArray reply = AnswerOrNothing([&] {
        return SendAclData(link, AclCode(AclCommand::SetSleepTime),
                           Parameters(AclCommand::SetSleepTime, minutes), kAclParameterCount);
    });
    // After silence the reply is empty, yet the caller still gets the label.
    return "Set Sleep Time: " + TextToHex(reply);
}

void RestoreFactorySettings(PrinterLink& link) {
    AnswerOrNothing([&] {
        // Returns normally after silence too, so the caller cannot tell whether the printer
        // answered.
        SetOid(link, Assignment(kOidRestoreFlag, 1));
        return QByteArray();
    });
}

QByteArray ClearPageCounters(PrinterLink& link) {
    const QByteArray reply = AnswerOrNothing([&] {
        return SendAclData(link, AclCode(AclCommand::ClearPageCounters),
                           Parameters(AclCommand::ClearPageCounters), kAclParameterCount);
    });
    // The reply is added as it came, not in hex as for the sleep time.
    return "Clear Page Counter: " + reply;
}
