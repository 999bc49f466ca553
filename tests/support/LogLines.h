#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include "core/RunContext.h"
#include "usb/PrinterAccess.h"
#include "usb/PrinterContext.h"

// The message of an event log line: what follows the time stamp's "] : ". A line without one is
// returned whole, so that it shows in a failing expectation rather than vanishing.
inline QString LogMessage(const QString& line) {
    const qsizetype separator = line.indexOf(QStringLiteral("] : "));
    return separator < 0 ? line : line.mid(separator + 4);
}

// A test's command context, with the lines its event log shows the technician collected (traces
// are left out; so are lines said on other threads, which never reach a window either), waits as
// given and the machine's own printers.
class LogCapture {
public:
    explicit LogCapture(DeviceWaits waits = {}) {
        printers_.run.log = [this](const QString& line) {
            if (!line.isEmpty())
                lines_.append(line);
        };
        printers_.run.waits = waits;
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const RunContext& Context() const { return printers_.run; }
    // What the test's sessions run with; a test may give it a stop, a wait hook or a reader of
    // the identity's serial number before it opens any.
    PrinterContext& Printers() { return printers_; }

    // The lines as shown, time stamps included.
    const QStringList& Lines() const { return lines_; }

    // The messages, without their time stamps.
    QStringList Messages() const {
        QStringList messages;
        for (const QString& line : lines_) messages.append(LogMessage(line));
        return messages;
    }

    // The messages one byte per character: the bytes a message from the printer was logged with.
    QList<QByteArray> Bytes() const {
        QList<QByteArray> bytes;
        for (const QString& line : lines_) bytes.append(LogMessage(line).toLatin1());
        return bytes;
    }

    void Clear() { lines_.clear(); }

private:
    QStringList lines_;
    MachinePrinterAccess machine_;
    PrinterContext printers_{{}, machine_, {}};
};
