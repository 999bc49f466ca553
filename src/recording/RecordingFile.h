#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <mutex>

#include "recording/RecordingJson.h"

// The file a recording is written to as it happens: each line flushed as it is written, so that
// a program ended by Ctrl+C, or one whose command failed, leaves a whole recording up to its
// last step. Each event carries the milliseconds since the recording began ("t"). The printer's
// sender thread and the program's own thread may both write.
class RecordingFile {
public:
    // Empty, or why the file cannot be written.
    QString Open(const QString& path);

    // Writes the header line: the format and its version, the program and its version, and the
    // USB printers plugged in as the recording begins (their USB ids and serial numbers).
    void WriteHeader(const QString& program, const QList<UsbPrinterInfo>& printers);

    // Writes one event: "t", then "event", then the fields given.
    void WriteEvent(const char* event, const JsonLine& fields = {});

    // A number for the next link opened, named by its events.
    int NextLinkNumber();

private:
    void WriteLine(const QByteArray& line);

    std::mutex mutex_;
    QFile file_;
    QElapsedTimer clock_;
    int links_ = 0;
};
