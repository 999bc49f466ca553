#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include "core/EventLog.h"

// The message of an event log line: what follows the time stamp's "] : ". A line without one is
// returned whole, so that it shows in a failing expectation rather than vanishing.
inline QString LogMessage(const QString& line) {
    const qsizetype separator = line.indexOf(QStringLiteral("] : "));
    return separator < 0 ? line : line.mid(separator + 4);
}

// Collects the lines the event log shows the technician while it exists (traces are left out).
class LogCapture {
public:
    LogCapture() {
        SetLogSink([this](const QString& line) {
            if (!line.isEmpty())
                lines_.append(line);
        });
    }
    ~LogCapture() { SetLogSink(nullptr); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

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
};
