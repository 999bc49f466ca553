/*
 * Plays the printer's side of a link: a call takes the next recorded event, compares what the
 * program sent with it and returns the recorded outcome. Requests must match byte for byte, while
 * firmware blocks are added up over many writes against one recorded run and checked by hash at
 * its end. Time limits are ignored, since a recorded silence is answered at once. A difference is
 * told to the shared script and the call fails with ECANCELED.
 */
#include "recording/ReplayLink.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "recording/RecordingJson.h"

namespace {

qint64 Number(const ReplayScript::Event& event, const char* key) {
    return event.fields[QLatin1String(key)].toInteger();
}

QString HexByte(char byte) {
    return QStringLiteral("0x%1").arg(uchar(byte), 2, 16, QLatin1Char('0'));
}

// How a request differs from the recorded one: the first byte that differs (counted from 1),
// or the length.
QString RequestDifference(int request, const QByteArray& sent, const QByteArray& recorded,
                          int line) {
    // For "ABC" sent and "ABD" recorded this names byte 3; for "AB" and "ABC" the common part is
    // equal, so the loop finds nothing and the lengths 2 and 3 are told. The caller has already
    // found the two unequal.
    const qsizetype common = std::min(sent.size(), recorded.size());
    for (qsizetype i = 0; i < common; ++i) {
        if (sent[i] != recorded[i]) {
            return QStringLiteral(
                       "request %1 differs from the recording at byte %2: sent %3, recorded %4 "
                       "(line %5)")
                .arg(request)
                .arg(i + 1)
                .arg(HexByte(sent[i]), HexByte(recorded[i]))
                .arg(line);
        }
    }
    return QStringLiteral(
               "request %1 differs from the recording in its length: sent %2 bytes, recorded %3 "
               "(line %4)")
        .arg(request)
        .arg(sent.size())
        .arg(recorded.size())
        .arg(line);
}

}  // namespace

// Closing is a recorded step like the others, so a link closed too early, or in the middle of a
// run of blocks, is reported as a difference. Nobody is left to receive a failure, so the result
// is dropped.
ReplayLink::~ReplayLink() {
    Take("close", QStringLiteral("closed the printer"));
}

std::optional<ReplayScript::Event> ReplayLink::Take(const char* event, const QString& did) {
    if (run_) {
        script_.Differ(QStringLiteral("the program %1 after %2 of the %3 bytes of firmware blocks "
                                      "recorded at line %4")
                           .arg(did)
                           .arg(runSent_)
                           .arg(Number(*run_, "bytes"))
                           .arg(run_->line));
        // Cleared only after the message has used it, so that the next step does not report the
        // same run again.
        run_.reset();
        return std::nullopt;
    }
    return script_.Take(event, number_, did);
}

// The going away is looked for before the error, so that Gone() is already true when the caller
// sees a step that failed because of it.
qsizetype ReplayLink::Outcome(const ReplayScript::Event& event, qsizetype result) {
    if (script_.TakeGone(number_))
        gone_ = true;
    if (event.fields.contains(QStringLiteral("error")))
        return Fail(int(Number(event, "error")));
    return result;
}

std::optional<QByteArray> ReplayLink::Bytes(const ReplayScript::Event& event) {
    std::optional<QByteArray> bytes = BytesOfHex(event.fields[QStringLiteral("bytes")]);
    if (!bytes) {
        script_.Differ(QStringLiteral("the recording is damaged at line %1: \"bytes\" is not "
                                      "hexadecimal, two digits a byte")
                           .arg(event.line));
    }
    return bytes;
}

qsizetype ReplayLink::Write(const char* data, qsizetype size, bool untilTaken,
                            std::chrono::milliseconds) {
    // The flag alone decides how the data is checked: as a request compared whole, or as firmware
    // added to the block stream.
    Begin(untilTaken ? Call::Request : Call::Block);
    return untilTaken ? WriteRequest(data, size) : WriteBlock(data, size);
}

qsizetype ReplayLink::WriteRequest(const char* data, qsizetype size) {
    const int request = script_.NextRequest();
    const std::optional<ReplayScript::Event> event =
        Take("write", QStringLiteral("sent request %1").arg(request));
    if (!event)
        return Stopped();
    const std::optional<QByteArray> recorded = Bytes(*event);
    if (!recorded)
        return Stopped();
    const QByteArray sent(data, size);
    if (sent != *recorded) {
        script_.Differ(RequestDifference(request, sent, *recorded, event->line));
        return Stopped();
    }
    // The recorded count is returned, not `size`, so a write that was cut short then is cut short
    // again.
    return Outcome(*event, Number(*event, "result"));
}

// The hash covers every block sent on this link, not just the last run, so Result() has to leave
// the stream open for more data. The comparison is of text: the recorded digits must be in lower
// case, as toHex() writes them.
bool ReplayLink::BlockStreamMatches(const ReplayScript::Event& event) {
    const QByteArray sent = blockStream_.Result().toHex();
    const QByteArray recorded = event.fields[QStringLiteral("sha256")].toString().toLatin1();
    if (sent == recorded)
        return true;
    script_.Differ(QStringLiteral("the first %1 bytes of firmware blocks differ from the "
                                  "recording: SHA-256 %2, recorded %3 (line %4)")
                       .arg(blockBytesSent_)
                       .arg(QString::fromLatin1(sent), QString::fromLatin1(recorded))
                       .arg(event.line));
    return false;
}

qsizetype ReplayLink::WriteBlock(const char* data, qsizetype size) {
    // A block inside an open run takes no event from the script, so without this check it would go
    // on succeeding after the replay had stopped.
    if (script_.Diverged())
        return Stopped();
    // Added before anything is compared, because the recorded hash includes the block at hand,
    // even one that failed.
    blockStream_.AddData(QByteArrayView(data, size));
    ++blockWrites_;
    blockBytesSent_ += size;
    if (!run_) {
        // A block the printer did not take ends the run before it.
        if (const std::optional<ReplayScript::Event> failed = script_.TakeIf("block", number_)) {
            if (Number(*failed, "size") != size) {
                script_.Differ(QStringLiteral("firmware block write %1 differs from the "
                                              "recording: sent %2 bytes, recorded %3 (line %4)")
                                   .arg(blockWrites_)
                                   .arg(size)
                                   .arg(Number(*failed, "size"))
                                   .arg(failed->line));
                return Stopped();
            }
            if (!BlockStreamMatches(*failed))
                return Stopped();
            taken_ = Number(*failed, "taken");
            return Outcome(*failed, size);
        }
        // Reached only when TakeIf found no failed block. The order matters: Take stops the replay
        // when the next event is another one, TakeIf does not.
        run_ = script_.Take("blocks", number_,
                            QStringLiteral("sent firmware block write %1").arg(blockWrites_));
        if (!run_)
            return Stopped();
        runSent_ = 0;
        takenBeforeRun_ = taken_;
    }
    const qint64 recorded = Number(*run_, "bytes");
    // Within a run only the sum of the sizes counts, not how the writes divide it, but no write
    // may reach past its end: with 3000 bytes recorded and 2000 sent, a write of 1500 makes 3500
    // and stops the replay.
    if (runSent_ + size > recorded) {
        script_.Differ(QStringLiteral("the program sent %1 bytes of firmware blocks where the "
                                      "recording has %2 (line %3)")
                           .arg(runSent_ + size)
                           .arg(recorded)
                           .arg(run_->line));
        run_.reset();
        return Stopped();
    }
    // Like the printer's driver, the printer holds the last block while it takes it.
    taken_ = takenBeforeRun_ + runSent_;
    // Added after taken_ is set, which keeps taken_ one write behind. In a run of 3000 bytes begun
    // with 5000 taken, writes of 1000 give 5000, then 6000; the third completes the run and gets
    // the recorded count.
    runSent_ += size;
    if (runSent_ < recorded)
        return size;
    // Copied so that run_ can be cleared before the checks: either may return early, and a
    // finished run left open would be reported by the next Take.
    const ReplayScript::Event whole = *run_;
    run_.reset();
    if (!BlockStreamMatches(whole))
        return Stopped();
    taken_ = Number(whole, "taken");
    return Outcome(whole, size);
}

bool ReplayLink::WaitUntilTaken(std::chrono::milliseconds) {
    Begin(Call::Block);
    const std::optional<ReplayScript::Event> event =
        Take("waitTaken", QStringLiteral("waited for the printer to take the data"));
    if (!event) {
        Stopped();
        return false;
    }
    // Set before the outcome is known, so that BlockBytesTaken() is also right after a wait that
    // failed.
    taken_ = Number(*event, "taken");
    return Outcome(*event, 0) == 0;
}

int ReplayLink::Read(char* buffer, int count, std::chrono::milliseconds) {
    Begin(Call::Read);
    const std::optional<ReplayScript::Event> event =
        Take("read", QStringLiteral("read from the printer"));
    if (!event)
        return Stopped();
    const std::optional<QByteArray> recorded = Bytes(*event);
    if (!recorded)
        return Stopped();
    const QByteArray& bytes = *recorded;
    // An answer larger than the buffer stops the replay rather than being cut or written past its
    // end; one shorter than `count` is an ordinary read.
    if (bytes.size() > count) {
        script_.Differ(QStringLiteral("the program read up to %1 bytes where the recording "
                                      "returned %2 (line %3)")
                           .arg(count)
                           .arg(bytes.size())
                           .arg(event->line));
        return Stopped();
    }
    std::memcpy(buffer, bytes.constData(), size_t(bytes.size()));
    return int(Outcome(*event, bytes.size()));
}

// The limit is not applied: the recorded bytes come back whole. An empty result can mean that
// nothing was waiting or that the replay stopped.
QByteArray ReplayLink::TakeWaitingInput(int) {
    const std::optional<ReplayScript::Event> event =
        Take("waiting", QStringLiteral("looked at the printer's waiting input"));
    if (!event)
        return {};
    const std::optional<QByteArray> bytes = Bytes(*event);
    if (!bytes)
        return {};
    // Taking the waiting input never fails: only the printer's going away can follow it.
    if (script_.TakeGone(number_))
        gone_ = true;
    return *bytes;
}

// The event is optional, so its absence is no difference; the timer's real time is returned then.
qint64 ReplayLink::Waited(const QElapsedTimer& timer) {
    if (const std::optional<ReplayScript::Event> event = script_.TakeIf("waited", number_))
        return Number(*event, "ms");
    return timer.elapsed();
}
