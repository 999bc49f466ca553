#include "recording/PrinterRecording.h"

#include "core/Errors.h"
#include "recording/RecordingAccess.h"
#include "recording/ReplayAccess.h"

namespace {

// The installed recording or replay, owned by the installed way to the printers.
RecordingAccess* recording = nullptr;
ReplayAccess* replay = nullptr;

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

QString StartRecording(const QString& path, const QString& program) {
    auto file = std::make_unique<RecordingFile>();
    if (QString error = file->Open(path, program, PrintersPresent()); !error.isEmpty())
        return error;
    auto access = std::make_unique<RecordingAccess>(std::move(file));
    recording = access.get();
    InstallPrinterAccess(std::move(access));
    return {};
}

QString EndRecording(int status) {
    if (recording == nullptr)
        return {};
    recording->File().WriteEvent("end", JsonLine().Add("status", status));
    return recording->File().Failure();
}

QString StartReplay(const QString& path) {
    auto access = std::make_unique<ReplayAccess>();
    if (QString error = access->Script().Load(path); !error.isEmpty())
        return error;
    replay = access.get();
    InstallPrinterAccess(std::move(access));
    return {};
}

QString ReplayDifference() {
    return replay != nullptr ? replay->Script().Difference() : QString();
}
