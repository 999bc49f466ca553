#include "firmware/UpgradeJob.h"

#include <QFileInfo>
#include <utility>

#include "acl/OidAccess.h"
#include "core/Conversions.h"
#include "core/Errors.h"
#include "core/ProgramVersion.h"
#include "core/RunContext.h"
#include "core/Sha256.h"
#include "firmware/FirmwareFile.h"
#include "firmware/FirmwareInspection.h"
#include "firmware/FirmwareLoad.h"
#include "firmware/UpgradePrompt.h"
#include "usb/PrinterSession.h"

namespace {

// The share of the image sent that the bar shows at the transfer's end: the whole image, or the
// blocks the printer took.
int32_t EndPercent(const TransferOutcome& outcome) {
    return outcome.Completed() || outcome.total > 0 ? TransferPercent(outcome.sent, outcome.total)
                                                    : 0;
}

}  // namespace

UpgradeJob::UpgradeJob(PrinterContext context, UpgradeRequest request)
    : context_(std::move(context)), request_(std::move(request)) {}

UpgradeJob::~UpgradeJob() = default;

std::unique_ptr<UpgradeJob> UpgradeJob::OfImage(PrinterContext context, const QByteArray& image) {
    auto job = std::make_unique<UpgradeJob>(std::move(context), UpgradeRequest{});
    job->image_ = std::make_unique<ByteStream>(ByteStream{image, 0});
    job->step_ = UpgradeStep::Transfer;
    return job;
}

bool UpgradeJob::End(UpgradeStep step, const QString& failure) {
    step_ = step;
    failure_ = failure;
    image_.reset();
    return false;
}

bool UpgradeJob::Prepare(PrinterSession& printer) {
    if (!Load())
        return false;
    upgraded_.usb = printer.Printer();
    if (!ReadVersionBefore(printer))
        return false;
    step_ = UpgradeStep::Preparation;
    const bool prepared =
        request_.preparation == ImagePreparation::AsIs ? PrepareAsIs() : PreparePacked(printer);
    if (prepared)
        step_ = UpgradeStep::Transfer;
    return prepared;
}

bool UpgradeJob::PrepareImage() {
    if (!Load())
        return false;
    step_ = UpgradeStep::Preparation;
    if (request_.preparation == ImagePreparation::AsIs)
        return PrepareAsIs();
    return ExtractIfPacked();
}

std::unique_ptr<UpgradeJob> UpgradeJob::ForPrinter(PrinterContext context) const {
    auto job = std::make_unique<UpgradeJob>(std::move(context), request_);
    // The bytes are shared; each job has its own place in them.
    job->image_ = image_ ? std::make_unique<ByteStream>(ByteStream{image_->bytes, 0}) : nullptr;
    job->packed_ = packed_;
    job->file_ = file_;
    job->fileBytes_ = fileBytes_;
    job->sha256_ = sha256_;
    job->step_ = step_;
    job->failure_ = failure_;
    return job;
}

bool UpgradeJob::PrepareOnPrinter(PrinterSession& printer) {
    upgraded_.usb = printer.Printer();
    if (!ReadVersionBefore(printer))
        return false;
    step_ = UpgradeStep::Preparation;
    if (request_.preparation == ImagePreparation::Packed && !PromptAndReopen(printer))
        return false;
    step_ = UpgradeStep::Transfer;
    return true;
}

bool UpgradeJob::Load() {
    step_ = UpgradeStep::Load;
    FirmwareFileLoad file = LoadFirmwareFile(request_.file);
    if (!file.image) {
        context_.run.LogText(file.refusal, 0);
        return End(UpgradeStep::Load, file.refusal);
    }
    const QByteArray& bytes = file.image->bytes;
    file_ = QFileInfo(request_.file).absoluteFilePath();
    fileBytes_ = bytes.size();
    sha256_ = Sha256Of(bytes).toHex();
    // The checksum a support desk publishes for the file.
    context_.run.LogText(
        QStringLiteral("Firmware file \"%1\": %2 bytes, SHA-256 %3.")
            .arg(request_.file, QString::number(fileBytes_), QString::fromLatin1(sha256_)),
        0);
    // Upgrade Firmware and the command line look at what the file is; the hidden variant sends
    // what it is given.
    if (request_.preparation == ImagePreparation::Packed &&
        !IsFwrFile(*file.image, request_.file)) {
        if (const QString what = PlainlyNotFirmware(bytes); !what.isEmpty()) {
            if (request_.refuseNotFirmware) {
                const QString line = NotFirmwareRefusal(request_.file, what);
                context_.run.LogText(line, 0);
                return End(UpgradeStep::Load, line);
            }
            Warn(NotFirmwareWarning(request_.file, what));
        }
    }
    image_ = std::move(file.image);
    return true;
}

void UpgradeJob::Warn(const QString& line) const {
    if (request_.warn)
        request_.warn(line);
    else
        context_.run.LogText(line, 0);
}

// Read before the image goes, on the same connection: what the printer's return is compared
// with. A printer in boot-loader mode runs no firmware to name.
bool UpgradeJob::ReadVersionBefore(PrinterSession& printer) {
    if (request_.restartLimit.count() == 0 && request_.unlessVersion.isEmpty())
        return true;
    step_ = UpgradeStep::VersionBefore;
    try {
        upgraded_.firmwareBefore =
            printer.BootLoader() ? QByteArray() : TrimControl(GetFirmwareVersion(printer.Link()));
    } catch (const PrinterSilenceError& silence) {
        upgraded_.firmwareBefore.reset();
        if (request_.versionBeforeRequired)
            return End(UpgradeStep::VersionBefore, silence.Text());
    }
    // A printer in boot-loader mode runs no firmware: it is never current.
    if (!request_.unlessVersion.isEmpty() && upgraded_.firmwareBefore &&
        !upgraded_.firmwareBefore->isEmpty() &&
        *upgraded_.firmwareBefore == request_.unlessVersion) {
        const QString line =
            QStringLiteral("The printer already runs firmware %1: nothing is sent.")
                .arg(QString::fromLatin1(*upgraded_.firmwareBefore));
        context_.run.LogText(line, 0);
        return End(UpgradeStep::AlreadyCurrent, line);
    }
    return true;
}

void UpgradeJob::PromptUnlessBootLoader(PrinterSession& printer) {
    if (!printer.BootLoader())
        printName_ = ShowUpgradePrompt(printer.Link());
}

bool UpgradeJob::PreparePacked(PrinterSession& printer) {
    return ExtractIfPacked() && PromptAndReopen(printer);
}

// The file's part of the preparation: a packed file's payload extracted, or the note that a raw
// image goes under a ".fwr" name.
bool UpgradeJob::ExtractIfPacked() {
    if (IsFwrFile(*image_, request_.file)) {
        packed_ = true;
        int32_t payloadEnd = kNoPayloadEnd;
        FindPayloadEnd(*image_, payloadEnd);
        if (!ExtractFirmware(context_.run, image_, payloadEnd)) {
            context_.run.Log("Extract error!", 0);
            return End(UpgradeStep::Preparation, QStringLiteral("Extract error!"));
        }
        return true;
    }
    // Printers and files in the field rely on a raw image under a ".fwr" name going through.
    if (HasFwrName(request_.file))
        Warn(FwrButRawWarning(request_.file));
    return true;
}

// The printer's part: the prompt for the models that ask, and a fresh device for a raw image.
bool UpgradeJob::PromptAndReopen(PrinterSession& printer) {
    PromptUnlessBootLoader(printer);
    if (packed_)
        return true;
    if (!printer.Reopen())
        return End(UpgradeStep::Preparation, printer.Failure().text);
    return true;
}

bool UpgradeJob::PrepareAsIs() {
    if (!QFileInfo(request_.file).fileName().endsWith(QStringLiteral(".fwr")))
        return true;
    packed_ = true;
    if (!image_->bytes.startsWith("$FWR")) {
        context_.run.Log("Firmware File Error! 2", 0);
        return End(UpgradeStep::Preparation, QStringLiteral("Firmware File Error! 2"));
    }
    context_.run.Log("Start Firmware Upgrade...", 0);
    if (!UnpackWholeFwrFile(context_.run, image_))
        return End(UpgradeStep::Preparation, QStringLiteral("Extract error!"));
    // A file of nothing but its mark would be "sent" in no time and reported as completed.
    if (image_->Size() == 0) {
        const QString line =
            QStringLiteral("The firmware file \"%1\" holds no firmware image: nothing was sent.")
                .arg(request_.file);
        context_.run.LogText(line, 0);
        return End(UpgradeStep::Preparation, line);
    }
    return true;
}

const TransferOutcome& UpgradeJob::Transfer(PrinterSession& printer, const UpgradeEvents& events) {
    const auto say = [this, &events](const QString& line, int32_t percent, bool end) {
        if (events.line)
            events.line(line, percent, end);
        else
            context_.run.LogText(line, 0);
    };
    say(QStringLiteral("Sending data has started."), 0, false);

    TransferWatch watch;
    watch.progress = events.progress;
    watch.blockSent = events.blockSent;
    watch.stopReason = events.stopReason;
    transfer_ = SendFirmwareImage(printer.Link(), *image_, watch);
    sent_ = true;
    if (events.ended)
        events.ended(transfer_);

    const int32_t percent = EndPercent(transfer_);
    if (transfer_.Completed()) {
        say(QStringLiteral("Sending data is completed."), percent, true);
        say(QStringLiteral("Wait for the device to reboot!"), percent, true);
    } else {
        say(TransferFailureText(transfer_), percent, true);
    }
    step_ = transfer_.Completed() ? UpgradeStep::Done : UpgradeStep::Transfer;
    NoteRecord(printer);
    if (!FollowsRestart())
        WriteRecord([&say, percent](const QString& line) { say(line, percent, true); });
    return transfer_;
}

bool UpgradeJob::FollowsRestart() const {
    return sent_ && transfer_.Completed() && request_.restartLimit.count() > 0;
}

const RestartOutcome& UpgradeJob::FollowRestart(const RestartEvents& events) {
    step_ = UpgradeStep::Restart;
    if (record_)
        record_->outcome = UpgradeOutcome::NotVerified;
    try {
        restart_ = ::FollowRestart(context_, upgraded_, request_.restartLimit, events);
    } catch (...) {
        // The printer's answer could not be read: nothing was verified.
        restart_ = RestartOutcome{};
        WriteRecord(events.line);
        throw;
    }
    if (record_) {
        record_->firmwareAfter = QString::fromLatin1(restart_.firmwareNow);
        if (restart_.verdict == RestartOutcome::Verdict::Verified)
            record_->outcome = UpgradeOutcome::Verified;
    }
    if (restart_.verdict == RestartOutcome::Verdict::Verified)
        step_ = UpgradeStep::Done;
    WriteRecord(events.line);
    return restart_;
}

// The record of the transfer that has just ended on `printer`: the printer as the session found
// it and the way to it (its link's), the file and the print name, how far the transfer got. An
// image that came from no file has none.
void UpgradeJob::NoteRecord(PrinterSession& printer) {
    if (file_.isEmpty())
        return;
    UpgradeRecord record;
    record.program = request_.program;
    record.programVersion = QString::fromLatin1(kProgramVersion);
    record.printerPath = QString::fromUtf8(printer.Printer().path);
    record.usbSerial = QString::fromUtf8(printer.Printer().serial);
    if (printer.Connected())
        record.printerWay = printer.Link().Way();
    // The printer's bytes, one character each, as the identity shows them.
    record.printName = QString::fromLatin1(printName_);
    record.firmwareBefore = QString::fromLatin1(upgraded_.firmwareBefore.value_or(QByteArray()));
    record.file = file_;
    record.fileBytes = fileBytes_;
    record.sha256 = QString::fromLatin1(sha256_);
    record.imageBytes = transfer_.total;
    record.sentBytes = transfer_.sent;
    record.outcome = transfer_.Completed() ? UpgradeOutcome::Completed
                     : transfer_.stopped   ? UpgradeOutcome::Stopped
                                           : UpgradeOutcome::Failed;
    record_ = record;
}

// Once, when the upgrade is over. A history that cannot be written costs a line, never the
// upgrade.
void UpgradeJob::WriteRecord(const std::function<void(const QString& line)>& say) {
    if (!record_)
        return;
    record_->time = QDateTime::currentDateTime();
    recordedAt_ = record_->time;
    AppendUpgradeRecord(
        *record_, say ? say : [this](const QString& line) { context_.run.LogText(line, 0); });
    record_.reset();
}
