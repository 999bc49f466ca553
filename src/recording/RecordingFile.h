#pragma once

#include <QElapsedTimer>
#include <QString>
#include <mutex>

#include "core/FileSave.h"
#include "recording/RecordingJson.h"

// The file a recording is written to as it happens: each line flushed as it is written, so that
// a program ended by Ctrl+C, or one whose command failed, leaves a whole recording up to its
// last step. Each event carries the milliseconds since the recording began ("t"). The printer's
// sender thread and the program's own thread may both write. A link, a device, a pipe or a
// folder under the name is refused, and an earlier file there is replaced as a whole.
class RecordingFile {
public:
    // Begins the recording with its header line: the format and its version, the program and its
    // version, and the USB printers plugged in as the recording begins (their USB ids and serial
    // numbers). Empty, or why the file cannot be written.
    QString Open(const QString& path, const QString& program,
                 const QList<UsbPrinterInfo>& printers);

    // Writes one event: "t", then "event", then the fields given.
    void WriteEvent(const char* event, const JsonLine& fields = {});

    // A number for the next link opened, named by its events.
    int NextLinkNumber();

    // Empty while every line reached the file; otherwise "the recording ... is incomplete: ..."
    // with the reason of the first write that failed (a full disk): the file ends there.
    QString Failure();

private:
    std::mutex mutex_;
    QString path_;
    GrowingFile file_;
    QElapsedTimer clock_;
    int links_ = 0;
};
