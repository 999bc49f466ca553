#pragma once

#include <memory>

#include "core/Sha256.h"
#include "recording/RecordingFile.h"
#include "usb/PrinterLink.h"

// A printer link that notes every step on the printer in a recording and passes it on to the
// real link: each request with its bytes, each read with what it returned or why it failed, the
// waits, the printer going away, the close. Firmware blocks (the sender's writes) are not kept
// whole: a run of them becomes one line with the count, the bytes and the SHA-256 of the link's
// block stream so far, written when something else happens on the link, at every checkpoint of
// kBlockCheckpointBytes and at the close, so a recording of a whole upgrade stays small. Each
// block is hashed as it passes, on the sender's thread: a fraction of a millisecond a megabyte,
// less than the printer takes to receive it.
class RecordingLink final : public PrinterLink {
public:
    static constexpr qint64 kBlockCheckpointBytes = 256 * 1024;

    RecordingLink(std::unique_ptr<PrinterLink> link, RecordingFile& file, int number);
    ~RecordingLink() override;

    qsizetype Write(const char* data, qsizetype size, bool untilTaken,
                    std::chrono::milliseconds limit) override;
    bool WaitUntilTaken(std::chrono::milliseconds limit) override;
    int Read(char* buffer, int count, std::chrono::milliseconds limit) override;
    QByteArray TakeWaitingInput(int limit) override;
    bool Gone() const override { return link_->Gone(); }
    PrinterWay Way() const override { return link_->Way(); }
    qint64 BlockBytesTaken() const override { return link_->BlockBytesTaken(); }
    qsizetype LargestBlockWrite() const override { return link_->LargestBlockWrite(); }
    qint64 Waited(const QElapsedTimer& timer) override;

private:
    // The sender's block write, hashed into the block stream whether or not it went through.
    qsizetype WriteBlock(const char* data, qsizetype size, std::chrono::milliseconds limit);
    // The line of the blocks written since the last one, if any.
    void EndBlockRun();
    // The event, named by this link, then the printer's going away once it shows.
    void Note(const char* event, JsonLine fields);
    // The result of a call that failed: the reason the real link gave, worded on this one again,
    // so that the wait a silent printer was given is recorded ("waited") as it is told.
    int Failed();

    std::unique_ptr<PrinterLink> link_;
    RecordingFile& file_;
    const int number_;
    bool goneNoted_ = false;
    Sha256Stream blockStream_;
    qint64 runBlocks_ = 0;
    qint64 runBytes_ = 0;
};
