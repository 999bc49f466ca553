#include "support/ScopedRecording.h"

#include <memory>

#include "recording/RecordingAccess.h"

ScopedRecording::ScopedRecording(const QString& program) {
    auto file = std::make_unique<RecordingFile>();
    error_ = file->Open(folder_.filePath(QStringLiteral("printer.jsonl")), program, {});
    if (!error_.isEmpty())
        return;
    InstallPrinterAccess(std::make_unique<RecordingAccess>(std::move(file)));
}

ScopedRecording::~ScopedRecording() {
    if (error_.isEmpty())
        InstallPrinterAccess(nullptr);
}
