#include "support/ScopedRecording.h"

#include <memory>

#include "recording/RecordingAccess.h"
#include "support/SenderRun.h"

ScopedRecording::ScopedRecording(SenderRun& sender, const QString& program) : sender_(sender) {
    auto file = std::make_unique<RecordingFile>();
    error_ = file->Open(folder_.filePath(QStringLiteral("printer.jsonl")), program, {});
    if (!error_.isEmpty())
        return;
    access_ = std::make_unique<RecordingAccess>(std::move(file));
    sender_.UseAccess(access_.get());
}

ScopedRecording::~ScopedRecording() {
    sender_.UseAccess(nullptr);
}
