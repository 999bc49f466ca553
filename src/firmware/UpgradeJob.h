#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "core/ByteStream.h"
#include "firmware/FirmwareSender.h"
#include "firmware/RestartCheck.h"
#include "firmware/UpgradeHistory.h"
#include "usb/PrinterContext.h"

class PrinterSession;

// One firmware upgrade of one printer, as both programs run it: load the file, read the firmware
// version before (when the restart is to be followed), prepare the image (extract a ".fwr" file,
// log the prompt for the models that ask for a confirmation, give a raw image a freshly opened
// device), send it, follow the printer's restart when asked, and write the upgrade's one record
// to the history. The job holds the image, where it came from and the print name the prompt
// read; the session it is given holds the printer. The steps run in this order, on whatever
// thread the program runs each on (the window prepares on its own thread, sends on the sender's
// and follows the restart on the watch's); every early end drops the image with the job.

// How the image is made from the file.
enum class ImagePreparation {
    // Upgrade Firmware and the command line: a packed ".fwr" file's payload is extracted, the
    // models that ask for it are prompted, and a raw image goes to a freshly opened device.
    Packed,
    // The window's hidden variant: a ".fwr" file is unpacked whole after "Start Firmware
    // Upgrade...", with no prompt; any other file goes as it is.
    AsIs,
};

struct UpgradeRequest {
    QString file;
    ImagePreparation preparation = ImagePreparation::Packed;
    // The program named in the history record.
    QString program;
    // How long the printer's restart is followed once it took the whole image; zero: it is not,
    // and the version before is not read either.
    std::chrono::seconds restartLimit{0};
    // A version before that cannot be read (a silent printer) ends the job before anything is
    // sent: nothing to compare with afterwards (upgrade --wait). Otherwise it costs only the
    // comparison (the window).
    bool versionBeforeRequired = false;
    // A printer that already reports this firmware version is sent nothing (a playbook run
    // again); empty: every printer is sent the image. Needs the version before, so it is read.
    QByteArray unlessVersion;
    // A file that is plainly not firmware (PlainlyNotFirmware) ends the job right after the
    // file's checksum line, before the printer is asked anything: the command line without
    // --force. Otherwise (the window) a warning says what it looks like and it is sent.
    bool refuseNotFirmware = false;
    // Where the file's warnings go (a raw image under a ".fwr" name, a file that is plainly not
    // firmware); none: the event log.
    std::function<void(const QString& line)> warn;
};

// Where a job ended, when it ended before its last step.
enum class UpgradeStep {
    Load,            // the file was refused (refuseNotFirmware among them) or could not be read
    VersionBefore,   // the printer did not say its version (versionBeforeRequired)
    Preparation,     // the packed file did not extract, or the fresh connection failed
    Transfer,        // the printer did not take the whole image
    Restart,         // the restart was followed: RestartOutcome says how it went
    AlreadyCurrent,  // the printer reports the request's unlessVersion: nothing was sent
    Done,            // every step asked for went through
};

// What the transfer tells whoever runs it, on the thread it runs on.
struct UpgradeEvents {
    // Each event-log line of the job's own, once, with the share of the image sent for the
    // progress bar; `end`: the transfer is over (its end lines, or the history's failure line
    // after them).
    std::function<void(const QString& line, int32_t percent, bool end)> line;
    // Called once the transfer is over, before its end lines.
    std::function<void(const TransferOutcome& outcome)> ended;
    // As TransferWatch: percent every 100 passes, bytes after every block, and the stop.
    std::function<void(int32_t percent)> progress;
    std::function<void(qint64 sent)> blockSent;
    std::function<QString()> stopReason;
};

class UpgradeJob {
public:
    // The job says its lines, looks for its printer after the restart and is stopped through its
    // own copy of `context`: two jobs in one process each keep their own.
    UpgradeJob(PrinterContext context, UpgradeRequest request);
    // A job on an image that came from no file (benchmarks, tests of the transfer): it has no
    // history record.
    static std::unique_ptr<UpgradeJob> OfImage(PrinterContext context, const QByteArray& image);
    ~UpgradeJob();
    UpgradeJob(const UpgradeJob&) = delete;
    UpgradeJob& operator=(const UpgradeJob&) = delete;

    // Loads the file, reads the version before when asked, and prepares the image on the open
    // session, each step in the event log. False when the job ends there (Ended() says where,
    // Failure() why; the log has said it). A file that cannot be read and a packed stream that
    // does not inflate throw CommandError, an answer of the printer that cannot be read
    // PrinterAnswerError; Ended() then says which step threw.
    bool Prepare(PrinterSession& printer);

    // The same preparation split for several printers on one image: the file is loaded and
    // extracted once (PrepareImage, no printer needed), then each printer's own job (ForPrinter,
    // on the same bytes, not a copy) reads its version before, prompts and reopens on its own
    // session (PrepareOnPrinter). False, with Ended() and Failure(), as Prepare.
    bool PrepareImage();
    std::unique_ptr<UpgradeJob> ForPrinter(PrinterContext context) const;
    bool PrepareOnPrinter(PrinterSession& printer);

    // Sends the prepared image to the session's printer: "Sending data has started.", the blocks,
    // then "Sending data is completed." and "Wait for the device to reboot!", or the failure line
    // that says how many bytes the printer took and why it stopped. The record goes to the
    // history now unless the restart is to be followed (FollowsRestart).
    const TransferOutcome& Transfer(PrinterSession& printer, const UpgradeEvents& events);

    // True once the printer took the whole image and the request asks for its restart to be
    // followed.
    bool FollowsRestart() const;

    // Follows the printer's restart (without holding it; the session is closed by now), then
    // writes the record with the versions and the verdict. The history's failure line goes to
    // `events.line`. An answer that cannot be read verifies nothing: the record says so and the
    // error is thrown on.
    const RestartOutcome& FollowRestart(const RestartEvents& events);

    const PrinterContext& Context() const { return context_; }
    UpgradeStep Ended() const { return step_; }
    // Why the job ended before the transfer, as the log said it (the file's refusal, "Extract
    // error!", the connection's failure, the silence of the version before's request).
    const QString& Failure() const { return failure_; }
    const RestartOutcome& Restart() const { return restart_; }
    // The version read before the transfer (see UpgradedPrinter::firmwareBefore).
    const std::optional<QByteArray>& FirmwareBefore() const { return upgraded_.firmwareBefore; }
    // The prepared image's size; 0 before it is loaded.
    qint64 ImageSize() const { return image_ ? image_->Size() : 0; }
    // The image was a packed ".fwr" file.
    bool Packed() const { return packed_; }
    // The loaded file's size, and its SHA-256 in hexadecimal; 0 and empty before it is loaded.
    qint64 FileBytes() const { return fileBytes_; }
    const QByteArray& FileSha256() const { return sha256_; }
    // When the history record was written; null while none was.
    const QDateTime& RecordedAt() const { return recordedAt_; }

private:
    bool Load();
    bool ReadVersionBefore(PrinterSession& printer);
    bool PreparePacked(PrinterSession& printer);
    bool ExtractIfPacked();
    bool PromptAndReopen(PrinterSession& printer);
    bool PrepareAsIs();
    void PromptUnlessBootLoader(PrinterSession& printer);
    bool End(UpgradeStep step, const QString& failure);
    void Warn(const QString& line) const;
    void NoteRecord(PrinterSession& printer);
    void WriteRecord(const std::function<void(const QString& line)>& say);

    PrinterContext context_;
    UpgradeRequest request_;
    UpgradeStep step_ = UpgradeStep::Load;
    QString failure_;
    std::unique_ptr<ByteStream> image_;
    bool packed_ = false;
    // The file as it was loaded, for the record; empty for an image that came from no file.
    QString file_;
    qint64 fileBytes_ = 0;
    QByteArray sha256_;
    // The print name the printer gave the prompt.
    QByteArray printName_;
    UpgradedPrinter upgraded_;
    TransferOutcome transfer_;
    bool sent_ = false;
    RestartOutcome restart_;
    std::optional<UpgradeRecord> record_;
    QDateTime recordedAt_;
};
