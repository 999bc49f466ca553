#pragma once

#include "core/Sha256.h"

#include "recording/ReplayScript.h"
#include "usb/PrinterLink.h"

// A printer link whose printer is a recording: each step the program takes on the printer is
// checked against the next one recorded and answered as the printer answered then: the bytes
// read, a printer that stayed silent (at once, reporting the wait the recording measured), a
// failure, the printer going away, the bytes of firmware it took. Firmware blocks are checked
// by their sizes and the SHA-256 of the block stream at each line the recording has for them.
// A step that differs stops the replay (ReplayScript) and fails as a stopped wait (ECANCELED).
class ReplayLink final : public PrinterLink {
public:
    // `largestWrite`: the recorded link's (PrinterLink::LargestBlockWrite), so that the sender
    // joins its blocks into the writes it made at the recording.
    ReplayLink(const RunContext& context, ReplayScript& script, int number,
               qsizetype largestWrite = 0)
        : PrinterLink(context), script_(script), number_(number), largestWrite_(largestWrite) {}
    ~ReplayLink() override;

    qsizetype Write(const char* data, qsizetype size, bool untilTaken,
                    std::chrono::milliseconds limit) override;
    bool WaitUntilTaken(std::chrono::milliseconds limit) override;
    int Read(char* buffer, int count, std::chrono::milliseconds limit) override;
    QByteArray TakeWaitingInput(int limit) override;
    bool Gone() const override { return gone_; }
    PrinterWay Way() const override { return PrinterWay::Replay; }
    qint64 BlockBytesTaken() const override { return taken_; }
    qsizetype LargestBlockWrite() const override { return largestWrite_; }
    qint64 Waited(const QElapsedTimer& timer) override;

private:
    qsizetype WriteRequest(const char* data, qsizetype size);
    qsizetype WriteBlock(const char* data, qsizetype size);
    // The next event, when it is `event` on this link; the replay stops otherwise. A run of
    // firmware blocks still open is a difference of its own.
    std::optional<ReplayScript::Event> Take(const char* event, const QString& did);
    // The recorded outcome of a step: its error, or `result`; the printer's going away after it.
    qsizetype Outcome(const ReplayScript::Event& event, qsizetype result);
    bool BlockStreamMatches(const ReplayScript::Event& event);
    // The bytes the event holds; a damaged line stops the replay instead.
    std::optional<QByteArray> Bytes(const ReplayScript::Event& event);
    int Stopped() { return Fail(ECANCELED); }

    ReplayScript& script_;
    const int number_;
    const qsizetype largestWrite_;
    bool gone_ = false;
    qint64 taken_ = 0;

    Sha256Stream blockStream_;
    qint64 blockWrites_ = 0;
    qint64 blockBytesSent_ = 0;
    // The recorded run of blocks the program is sending, while it is not yet whole.
    std::optional<ReplayScript::Event> run_;
    qint64 runSent_ = 0;
    qint64 takenBeforeRun_ = 0;
};
