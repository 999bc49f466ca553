#pragma once

#include <QString>
#include <functional>

#include "usb/PrinterContext.h"

// A command for several printers works with each on a thread of its own, so that a slow or
// failing printer holds up none of the others.

// Runs `work(index)` for each index below `count` at once, each on its own thread; returns once
// every one has ended.
void RunOnEach(qsizetype count, const std::function<void(qsizetype index)>& work);

// The program's context for one printer's thread: its log lines prefixed with `label` (so that
// interleaved lines say whose they are) on whatever thread they are said, the program's stop and
// waits, the same way to the printers.
PrinterContext PrinterContextFor(const PrinterContext& program, const QString& label);

// Why one printer's work ended with an exception, and the exit status that stands for it, as the
// program's end says and sets it for a command on one printer.
struct CaughtFailure {
    int status;
    QString reason;
};
// Call inside a catch block.
CaughtFailure CurrentFailure();
