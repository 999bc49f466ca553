#include "recording/PrinterRecording.h"

#include "core/Errors.h"
#include "recording/RecordingAccess.h"
#include "recording/ReplayAccess.h"

namespace {

// The printers plugged in as the recording begins, for its header; a failure to look is for
// the command to meet and to say.
QList<UsbPrinterInfo> PrintersPresent() {
    try {
        return DiscoverUsbPrinters().value_or(QList<UsbPrinterInfo>());
    } catch (const CommandError&) {
        return {};
    }
}

}  // namespace

ProgramPrinters::ProgramPrinters() = default;
ProgramPrinters::~ProgramPrinters() = default;

QString ProgramPrinters::StartRecording(const QString& path, const QString& program) {
    auto file = std::make_unique<RecordingFile>();
    if (QString error = file->Open(path, program, PrintersPresent()); !error.isEmpty())
        return error;
    recording_ = std::make_unique<RecordingAccess>(std::move(file));
    return {};
}

QString ProgramPrinters::StartReplay(const QString& path, const RunContext& context) {
    auto access = std::make_unique<ReplayAccess>(context);
    if (QString error = access->Script().Load(path); !error.isEmpty())
        return error;
    replay_ = std::move(access);
    return {};
}

PrinterAccess& ProgramPrinters::Access() {
    if (replay_)
        return *replay_;
    if (recording_)
        return *recording_;
    return machine_;
}

QString ProgramPrinters::EndRecording(int status) {
    if (!recording_)
        return {};
    recording_->File().WriteEvent("end", JsonLine().Add("status", status));
    return recording_->File().Failure();
}

QString ProgramPrinters::ReplayDifference() {
    return replay_ ? replay_->Script().Difference() : QString();
}
