#pragma once

#include <QString>
#include <QTemporaryDir>
#include <memory>

class RecordingAccess;
class SenderRun;

// While it lives, every step on the printers is recorded (as with --record) into a file in a
// temporary folder of its own: for a benchmark way that times the sender recorded. Made and
// ended while no other thread looks at printers.
class ScopedRecording {
public:
    // `program`: the name the recording's header gives.
    ScopedRecording(SenderRun& sender, const QString& program);
    ~ScopedRecording();
    ScopedRecording(const ScopedRecording&) = delete;
    ScopedRecording& operator=(const ScopedRecording&) = delete;

    // Empty, or why the recording could not start (nothing is recorded then).
    const QString& Error() const { return error_; }

private:
    SenderRun& sender_;
    QTemporaryDir folder_;
    QString error_;
    std::unique_ptr<RecordingAccess> access_;
};
