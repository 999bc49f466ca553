#include "acl/AclExchange.h"

#include <QThread>
#include <algorithm>
#include <cerrno>
#include <chrono>

#include "acl/AclReply.h"
#include "acl/AclRequest.h"
#include "core/Conversions.h"
#include "core/Errors.h"
#include "core/RunContext.h"
#include "usb/DeviceIo.h"

namespace {

constexpr int kTraceLevel = 10;

// Between two transfers of one answer the printer pauses for a few milliseconds at most; this
// long without input ends an answer whose rest is being dropped.
constexpr int kQuietRounds = 5;
constexpr unsigned long kQuietRoundMs = 20;

[[noreturn]] void ThrowOverlongAnswer() {
    const QString text =
        QStringLiteral(
            "The printer sent an answer longer than %1 bytes, more than any answer it "
            "gives: the command was stopped so that the rest cannot pass for the next "
            "answers. Switch the printer off and on, then try again.")
            .arg(kAnswerLimit);
    throw PrinterAnswerError(text, text);
}

// After a device call that failed: silence ends the command at this request, and so does a
// wait the program's stop cut short. Any other failure (the printer went away) is the caller's.
void ThrowIfSilentOrStopped(const PrinterLink& link) {
    if (link.Failure().kind == FailureKind::Silent)
        throw PrinterSilenceError(link.Failure().text);
    if (link.Failure().kind == FailureKind::Stopped)
        throw CommandStopped();
}

void TraceDiscarded(const PrinterLink& link, const QByteArray& dropped) {
    link.Context().Log("ACL: Discarded " + QByteArray::number(dropped.size()) +
                           " bytes: " + BytesToHex(dropped.constData(), int(dropped.size())),
                       kTraceLevel);
}

// A silent printer is worth the technician's attention for OID exchanges (level 0); for block
// queries the callers have fallbacks, so it stays a hidden note (level 1).
QByteArray ReadAclReply(PrinterLink& link, int noReplyLevel) {
    char buffer[kReplyBlockSize];
    int count = ReadDevice(link, buffer, kReplyBlockSize);
    if (count < 0)
        count = 0;
    const RunContext& context = link.Context();
    context.Log(BytesToHex(buffer, count), kTraceLevel);
    if (count == 0) {
        context.Log("ACL: Return 0 data", noReplyLevel);
        // Nothing at all within the wait: no answer is coming, and the command ends here rather
        // than take the silence for an empty answer.
        ThrowIfSilentOrStopped(link);
        return {};
    }
    const AclReply reply = DecodeAclReply(buffer, count);
    context.Log(AclHeaderLine(reply), kTraceLevel);
    return reply.payload;
}

// Whatever still waits from an earlier exchange (the rest of an answer longer than one read, a
// file the printer goes on sending) would be taken as the answer to the next request, and every
// later answer would shift by one. It goes before each request, as a trace only.
void WriteRequest(PrinterLink& link, const QByteArray& request) {
    const QByteArray stale = TakeWaitingInput(link);
    if (!stale.isEmpty())
        TraceDiscarded(link, stale);
    // As much waiting as may be taken at once: an earlier answer went on past any answer's
    // length, and what the printer still sends would be read as the answers to come.
    if (stale.size() >= kWaitingInputLimit)
        ThrowOverlongAnswer();
    // A printer that does not take the request will not answer it either. Any other failed
    // write (the printer went away) is not looked at here: the read that follows finds nothing.
    if (WriteDevice(link, request) == 0)
        ThrowIfSilentOrStopped(link);
}

// Sleeps for `pause`, letting the window handle its events between slices of it.
void Pause(const RunContext& context, std::chrono::milliseconds pause) {
    const auto end = std::chrono::steady_clock::now() + pause;
    for (;;) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return;
        QThread::msleep(static_cast<unsigned long>(std::min(left, kWaitSlice).count()));
        context.Pump();
    }
}

}  // namespace

void DropRestOfAnswer(PrinterLink& link, qsizetype received) {
    QByteArray dropped;
    for (int quiet = 0; quiet < kQuietRounds;) {
        const QByteArray more = TakeWaitingInput(link);
        if (more.isEmpty()) {
            ++quiet;
            QThread::msleep(kQuietRoundMs);
            continue;
        }
        quiet = 0;
        dropped += more;
        if (received + dropped.size() > kAnswerLimit)
            ThrowOverlongAnswer();
    }
    if (!dropped.isEmpty())
        TraceDiscarded(link, dropped);
}

QByteArray ReadTransfer(PrinterLink& link) {
    char buffer[kReplyBlockSize];
    const int count = ReadDevice(link, buffer, kReplyBlockSize);
    // A part of an answer cut off by the stop would pass for the whole answer.
    if (count == 0 && link.Failure().kind == FailureKind::Stopped)
        throw CommandStopped();
    return BytesToText(buffer, count, 0);
}

QByteArray ReadFollowingTransfer(PrinterLink& link) {
    const QByteArray transfer = ReadTransfer(link);
    // A read that filled the whole buffer may be the start of a longer answer.
    if (transfer.size() == kReplyBlockSize)
        DropRestOfAnswer(link, transfer.size());
    return transfer;
}

QByteArray SendAclText(PrinterLink& link, uint16_t code, const QByteArray& text) {
    WriteRequest(link, BuildAclTextRequest(code, text));
    return ReadAclReply(link, 0);
}

QByteArray SendAclData(PrinterLink& link, uint16_t code, const QByteArray& block, uint32_t count) {
    WriteRequest(link, BuildAclDataRequest(code, block, count));
    return ReadAclReply(link, 1);
}

QByteArray SendAclDataNoReply(PrinterLink& link, uint16_t code, const QByteArray& block,
                              uint32_t count) {
    WriteRequest(link, BuildAclDataRequest(code, block, count));
    // The caller closes the device right after; give the printer time to take the request.
    Pause(link.Context(), std::chrono::milliseconds(100));
    return "Ok";
}
