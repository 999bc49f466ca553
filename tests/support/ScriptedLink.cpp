/*
 * Plays the printer's end of a link in memory. A block write only parks its bytes; the next Write
 * or WaitUntilTaken passes them to Take, which feeds the printer behaviour and queues its answers
 * for Read. A refused block therefore fails the call after it.
 */
#include "support/ScriptedLink.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "virtual_printer/PrinterBehaviour.h"

qsizetype ScriptedLink::Write(const char* data, qsizetype size, bool untilTaken,
                              std::chrono::milliseconds) {
    Begin(untilTaken ? Call::Request : Call::Block);
    if (!TakeOnItsWay())
        return -1;
    if (untilTaken) {
        if (!takesRequests)
            return Fail(ETIMEDOUT);
        Take(QByteArray(data, size));
        return size;
    }
    onItsWay_ = QByteArray(data, size);
    blockWrites.append(size);
    blockWritesFrom.append(data);
    return size;
}

bool ScriptedLink::WaitUntilTaken(std::chrono::milliseconds) {
    Begin(Call::Block);
    return TakeOnItsWay();
}

bool ScriptedLink::TakeOnItsWay() {
    if (onItsWay_.isEmpty())
        return true;
    // Only blocks count against the budget: with 100 allowed, 60 taken and 64 on the way, 40 go
    // through, 24 are dropped and the call fails.
    if (taken_ + onItsWay_.size() > blockBudget) {
        const QByteArray part = onItsWay_.left(blockBudget - taken_);
        Take(part);
        taken_ += part.size();
        onItsWay_.clear();
        Fail(ETIMEDOUT);
        return false;
    }
    Take(onItsWay_);
    taken_ += onItsWay_.size();
    onItsWay_.clear();
    return true;
}

int ScriptedLink::Read(char* buffer, int count, std::chrono::milliseconds) {
    Begin(Call::Read);
    if (answers.isEmpty())
        return Fail(ETIMEDOUT);
    // Each read uses up one whole answer; bytes beyond count are lost.
    const QByteArray answer = answers.takeFirst();
    const int n = int(std::min<qsizetype>(count, answer.size()));
    std::memcpy(buffer, answer.constData(), size_t(n));
    return n;
}

QByteArray ScriptedLink::TakeWaitingInput(int) {
    return {};
}

void ScriptedLink::Take(const QByteArray& bytes) {
    received += bytes;
    if (printer != nullptr)
        answers += printer->OnHostBytes(bytes);
}
