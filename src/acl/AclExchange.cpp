#include "acl/AclExchange.h"

#include <QThread>

#include "acl/AclReply.h"
#include "acl/AclRequest.h"
#include "app/Conversions.h"
#include "app/EventLog.h"
#include "app/SharedState.h"
#include "usb/DeviceIo.h"

namespace {

constexpr int kTraceLevel = 10;

// A silent printer is worth the technician's attention for OID exchanges (level 0); for block
// queries the callers have fallbacks, so it stays a hidden note (level 1).
QByteArray ReadAclReply(int noReplyLevel) {
    char buffer[kReplyBlockSize];
    int count = ReadDevice(PrinterHandle, buffer, kReplyBlockSize);
    if (count < 0)
        count = 0;
    AddLog(BytesToHex(buffer, count), kTraceLevel);
    if (count == 0) {
        AddLog("ACL: Return 0 data", noReplyLevel);
        return {};
    }
    const AclReply reply = DecodeAclReply(buffer, count);
    AddLog(AclHeaderLine(reply), kTraceLevel);
    return reply.payload;
}

}  // namespace

QByteArray SendAclText(uint16_t code, const QByteArray& text) {
    // A failed write is not looked at: the read that follows then finds nothing.
    WriteDevice(PrinterHandle, BuildAclTextRequest(code, text));
    return ReadAclReply(0);
}

QByteArray SendAclData(uint16_t code, const QByteArray& block, uint32_t count) {
    WriteDevice(PrinterHandle, BuildAclDataRequest(code, block, count));
    return ReadAclReply(1);
}

QByteArray SendAclDataNoReply(uint16_t code, const QByteArray& block, uint32_t count) {
    WriteDevice(PrinterHandle, BuildAclDataRequest(code, block, count));
    // The caller closes the device right after; give the printer time to take the request.
    QThread::msleep(100);
    return "Ok";
}
