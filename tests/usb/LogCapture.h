#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include "core/EventLog.h"

// Collects the messages the event log shows the technician, without their time stamps.
class LogCapture {
public:
    LogCapture() {
        SetLogSink([this](const QString& line) {
            const qsizetype separator = line.indexOf(QStringLiteral("] : "));
            if (separator >= 0)
                shown.append(line.mid(separator + 4).toLatin1());
        });
    }
    ~LogCapture() { SetLogSink(nullptr); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QList<QByteArray> shown;
};
