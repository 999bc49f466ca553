#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <chrono>

#include "core/RunContext.h"
#include "usb/PrinterFailure.h"

// One way to one open printer. Each way (the printer node of the kernel's printer driver or a
// pseudo-terminal standing in for it, libusb for a printer without a node, a scripted printer in
// tests) implements it in a file of its own; nothing above knows which one it holds.
//
// Every link is opened for one command and runs with its context (core/RunContext): every wait
// is bounded by the limit the caller gives and ends early when the command is asked to stop; on
// the thread with the context's wait hook (the window's) a wait runs in slices with the hook
// between them. A failed call leaves its reason on the link, worded for the technician where the
// call failed (Failure()): the same words, kinds and error numbers whichever way stands behind
// it. The traffic of the requests and answers (usb/DeviceIo) stays with the link too.

// What stands behind a link, for the upgrade history: a printer plugged into this machine, a
// virtual printer on a pseudo-terminal (the demo printer, or a test's: no printer driver gives a
// terminal), or a recording answering in place of the printer it was made on.
enum class PrinterWay { Machine, Virtual, Replay };

class PrinterLink {
public:
    // The context outlives the link.
    explicit PrinterLink(const RunContext& context) : context_(&context) {}
    virtual ~PrinterLink() = default;

    // The command's context: the code that has only the link logs, pumps and stops through it.
    const RunContext& Context() const { return *context_; }

    // Writes the whole buffer. With `untilTaken`, returns once the printer has taken all of it;
    // otherwise once it is on its way (the sender's block write: the next write, or
    // WaitUntilTaken, waits for it; a link may keep more than one block on its way). The count,
    // or -1 with Failure() set. A part of a buffer taken is a failure: the printer would
    // misread what follows.
    // A link may send a block from the caller's bytes while it is on its way: the caller keeps
    // them valid and unchanged until WaitUntilTaken has returned, a write has failed (a failure
    // first cancels every block on its way) or the link is closed. A write with `untilTaken`
    // is done with them when it returns.
    virtual qsizetype Write(const char* data, qsizetype size, bool untilTaken,
                            std::chrono::milliseconds limit) = 0;

    // The most bytes one write without `untilTaken` should carry on this way; 0: no preference.
    // The firmware sender joins its blocks into writes up to this size. On the wire a bulk
    // transfer is a row of packets of the endpoint's maximum size that ends early only with a
    // short one, so the printer sees the same packets whatever the host's write size, as long as
    // it is a multiple of every maximum packet size; larger writes only take out the pauses the
    // bus has between them.
    virtual qsizetype LargestBlockWrite() const { return 0; }

    // Waits until the printer has taken everything written; false when it does not in time.
    virtual bool WaitUntilTaken(std::chrono::milliseconds limit) = 0;

    // One read of up to `count` bytes, waiting for the printer's answer up to `limit`. The
    // count, or -1 with Failure() set (Silent: the printer stayed silent).
    virtual int Read(char* buffer, int count, std::chrono::milliseconds limit) = 0;

    // What the printer has already sent and nobody read, without waiting, up to `limit` bytes.
    virtual QByteArray TakeWaitingInput(int limit) = 0;

    // True once the printer reported that it is gone (unplugged); a silent printer is not gone.
    virtual bool Gone() const = 0;

    virtual PrinterWay Way() const { return PrinterWay::Machine; }

    // Bytes of the writes made without `untilTaken` that the printer has taken so far: blocks
    // still on their way, or dropped after a failure, are not counted.
    virtual qint64 BlockBytesTaken() const = 0;

    // How long the call in progress waited for the printer, as its failure tells the technician
    // ("did not answer within N ms"), measured by `timer`, started when the call began. A
    // replayed printer answers at once and gives the wait the recording measured.
    virtual qint64 Waited(const QElapsedTimer& timer) { return timer.elapsed(); }

    // The last failed call, worded; its code is the system's error number (ETIMEDOUT for a
    // printer that did not answer or take data in time). A request or a read that goes through
    // leaves none; a block write or wait that goes through leaves an earlier one as it was.
    const PrinterFailure& Failure() const { return failure_; }

    // What the requests and answers through DeviceIo have moved so far: bytes the printer took
    // and bytes it sent. A command tells by the difference whether the printer took its request
    // and whether it answered at all.
    struct Traffic {
        quint64 written = 0;
        quint64 read = 0;
    };
    Traffic Moved() const { return traffic_; }
    void Count(quint64 written, quint64 read) {
        traffic_.written += written;
        traffic_.read += read;
    }

protected:
    // What a call on the printer is for, which its failure names: a request (a write until
    // taken), a firmware block (a write on its way, or the wait for the blocks), an answer.
    enum class Call { Request, Block, Read };

    // Called first by every Write, WaitUntilTaken and Read: the failure of the call is worded for
    // `call`, and a printer that stays silent is told how long it was waited for from here.
    void Begin(Call call);

    // Keeps the failure of the call in progress, worded from the system's error number; -1, the
    // failed call's result.
    int Fail(int error);

    // How long the call in progress has lasted so far.
    std::chrono::milliseconds CallTime() const {
        return std::chrono::milliseconds(started_.elapsed());
    }

private:
    const RunContext* context_;
    Call call_ = Call::Request;
    QElapsedTimer started_;
    PrinterFailure failure_;
    Traffic traffic_;
};
