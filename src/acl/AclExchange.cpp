#include "acl/AclExchange.h"

#include <QThread>
#include <algorithm>
#include <chrono>

#include "acl/AclReply.h"
#include "acl/AclRequest.h"
#include "core/Conversions.h"
#include "core/EventLog.h"
#include "core/SharedState.h"
#include "core/WaitHook.h"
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

// Whatever still waits from an earlier exchange (the rest of an answer longer than one read, a
// file the printer goes on sending) would be taken as the answer to the next request, and every
// later answer would shift by one. It goes before each request, as a trace only.
void WriteRequest(const QByteArray& request) {
    const QByteArray stale = TakeWaitingInput(PrinterHandle);
    if (!stale.isEmpty()) {
        AddLog("ACL: Discarded " + QByteArray::number(stale.size()) +
                   " bytes: " + BytesToHex(stale.constData(), int(stale.size())),
               kTraceLevel);
    }
    // A failed write is not looked at: the read that follows then finds nothing.
    WriteDevice(PrinterHandle, request);
}

// Sleeps for `pause`, letting the window handle its events between slices of it.
void Pause(std::chrono::milliseconds pause) {
    const auto end = std::chrono::steady_clock::now() + pause;
    for (;;) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return;
        QThread::msleep(static_cast<unsigned long>(std::min(left, kWaitSlice).count()));
        RunWaitHook();
    }
}

}  // namespace

QByteArray SendAclText(uint16_t code, const QByteArray& text) {
    WriteRequest(BuildAclTextRequest(code, text));
    return ReadAclReply(0);
}

QByteArray SendAclData(uint16_t code, const QByteArray& block, uint32_t count) {
    WriteRequest(BuildAclDataRequest(code, block, count));
    return ReadAclReply(1);
}

QByteArray SendAclDataNoReply(uint16_t code, const QByteArray& block, uint32_t count) {
    WriteRequest(BuildAclDataRequest(code, block, count));
    // The caller closes the device right after; give the printer time to take the request.
    Pause(std::chrono::milliseconds(100));
    return "Ok";
}
