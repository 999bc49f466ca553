#pragma once

#include <QByteArray>
#include <QList>
#include <deque>
#include <mutex>

#include "virtual_printer/PrinterBehaviour.h"

// A printer that answers by script: each arrival of host bytes takes the next queued answer
// (a list of transfers, possibly empty); once the script is used up it stays silent.
class ScriptedPrinter : public PrinterBehaviour {
public:
    void Queue(const QList<QByteArray>& transfers);
    QList<QByteArray> OnHostBytes(const QByteArray& bytes) override;

private:
    std::mutex mutex_;
    std::deque<QList<QByteArray>> answers_;
};
