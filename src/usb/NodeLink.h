#pragma once

#include <QByteArray>
#include <atomic>
#include <memory>

#include "usb/PrinterLink.h"

// A printer reached through its printer node (/dev/usb/lpN of the kernel's printer driver, or a
// pseudo-terminal standing in for one in tests and the demo printer). The descriptor is
// non-blocking: every transfer waits with poll and a limit, so no call hangs on a printer that
// stopped answering.
class NodeLink final : public PrinterLink {
public:
    // Opens `node` for exclusive reading and writing, for a command running with `context`; null
    // with `error` (errno) set when it cannot be opened or another program holds it (EBUSY).
    static std::unique_ptr<NodeLink> Open(const QByteArray& node, const RunContext& context,
                                          int& error);
    ~NodeLink() override;
    NodeLink(const NodeLink&) = delete;
    NodeLink& operator=(const NodeLink&) = delete;

    qsizetype Write(const char* data, qsizetype size, bool untilTaken,
                    std::chrono::milliseconds limit) override;
    bool WaitUntilTaken(std::chrono::milliseconds limit) override;
    int Read(char* buffer, int count, std::chrono::milliseconds limit) override;
    QByteArray TakeWaitingInput(int limit) override;
    bool Gone() const override { return gone_; }
    PrinterWay Way() const override {
        return terminal_ ? PrinterWay::Virtual : PrinterWay::Machine;
    }
    qint64 BlockBytesTaken() const override { return blockBytes_ - blockOnItsWay_; }
    // The printer driver cuts a write into 8192-byte requests and keeps one on its way; a
    // non-blocking write hands it one request's worth at a time, so a larger write costs no
    // more than the requests it takes and saves a return to the sender between them.
    qsizetype LargestBlockWrite() const override { return kLargestBlockWrite; }
    static constexpr qsizetype kLargestBlockWrite = 64 * 1024;

private:
    NodeLink(int fd, bool terminal, const RunContext& context)
        : PrinterLink(context), fd_(fd), terminal_(terminal) {}
    enum class WaitResult { Ready, TimedOut, Failed };
    WaitResult WaitFor(short events, std::chrono::milliseconds limit);
    // Waits until the driver has finished what was written, within the call in progress.
    bool AllTaken(std::chrono::milliseconds limit);
    void NoteGoneIf(int error);

    int fd_;
    // The node is a pseudo-terminal: a virtual printer stands behind it.
    const bool terminal_;
    std::atomic<bool> gone_{false};
    // The bytes of block writes handed to the driver, and of those the last piece it took: on
    // their way until the driver reports the node writable again.
    qint64 blockBytes_ = 0;
    qint64 blockOnItsWay_ = 0;
};
