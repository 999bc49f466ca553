#pragma once

#include <QByteArray>
#include <QList>
#include <limits>

#include "usb/PrinterLink.h"

class PrinterBehaviour;

// A printer link whose printer a test scripts, without a terminal or a device: the operations
// run through it exactly as through a real link, and the test decides what the printer takes
// and answers. Like the printer driver, it keeps one block on its way: a block write returns at
// once, and the next write (or the wait until taken) waits for the block before it, which the
// printer takes while its budget lasts. A printer out of budget takes nothing more (of a block
// that does not fit, the part that does), and that wait ends as the write wait running out does
// (ETIMEDOUT). With a printer behaviour (the
// virtual printer's protocol side), every byte the printer takes goes to it and its answers
// join the scripted ones.
class ScriptedLink final : public PrinterLink {
public:
    // Without a context: no log, no stop, no wait hook.
    explicit ScriptedLink(const RunContext& context = Quiet()) : PrinterLink(context) {}

    // How many block bytes the printer takes before it stops taking data.
    qint64 blockBudget = std::numeric_limits<qint64>::max();
    // The answers, one transfer each, handed out by the reads in order; a read with none left
    // is a printer that stays silent.
    QList<QByteArray> answers;
    // Everything the printer took, requests and blocks, in order.
    QByteArray received;
    // A printer that takes no request at all: every request write runs out of time.
    bool takesRequests = true;
    // The printer's side of the protocol, fed what the printer takes; none: answers only.
    PrinterBehaviour* printer = nullptr;
    // What one block write may carry (PrinterLink::LargestBlockWrite); 0: one firmware block.
    qsizetype largestBlockWrite = 0;
    // The size of every block write, in order, and where in memory it took its bytes from.
    QList<qsizetype> blockWrites;
    QList<const char*> blockWritesFrom;

    qsizetype Write(const char* data, qsizetype size, bool untilTaken,
                    std::chrono::milliseconds limit) override;
    bool WaitUntilTaken(std::chrono::milliseconds limit) override;
    int Read(char* buffer, int count, std::chrono::milliseconds limit) override;
    QByteArray TakeWaitingInput(int limit) override;
    bool Gone() const override { return false; }
    qint64 BlockBytesTaken() const override { return taken_; }
    qsizetype LargestBlockWrite() const override { return largestBlockWrite; }

private:
    static const RunContext& Quiet() {
        static const RunContext quiet;
        return quiet;
    }
    void Take(const QByteArray& bytes);
    // The block on its way taken while the budget lasts, within the call in progress.
    bool TakeOnItsWay();

    QByteArray onItsWay_;
    qint64 taken_ = 0;
};
