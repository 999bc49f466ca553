/*
 * Hands out queued answers first in, first out, whatever the bytes say; the mutex lets one thread
 * queue while another takes.
 */
#include "virtual_printer/ScriptedPrinter.h"

void ScriptedPrinter::Queue(const QList<QByteArray>& transfers) {
    std::lock_guard lock(mutex_);
    answers_.push_back(transfers);
}

QList<QByteArray> ScriptedPrinter::OnHostBytes(const QByteArray&) {
    std::lock_guard lock(mutex_);
    if (answers_.empty())
        return {};
    QList<QByteArray> next = answers_.front();
    answers_.pop_front();
    return next;
}
