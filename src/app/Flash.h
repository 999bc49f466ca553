#pragma once

#include <QString>
#include <QThread>
#include <cstdint>
#include <memory>

#include "app/TransferReports.h"
#include "firmware/FirmwareSender.h"

struct ClaimedPrinter;
class UpgradeJob;

// The firmware sender: runs the upgrade job's transfer on a thread of its own and passes its
// events to the window. It takes over the upgrade command's claimed printer (the claim and the
// open printer) with the prepared job, which writes the upgrade's record when the transfer ends;
// then it gives the printer back; the thread object deletes itself once finished. A printer
// that took the whole image is then followed through its restart (app/RestartWatch), which runs
// the rest of the job.
//
// The printer never waits for the window while blocks flow: the sender hands each report to the
// window's thread (TransferReports: every line, the newest progress value) and goes on writing.
// The first line waits until the window has taken it in (its line logged, the printer commands
// disabled), so the commands are disabled before the first block goes out; so do the last ones,
// after the printer has taken the last byte, so the completion line is the last thing said
// before the printer is closed. The window paints a report after it has taken it in, while the
// sender goes on.
class Flash : public QThread {
    Q_OBJECT
public:
    static constexpr int kBlockSize = kFirmwareBlockSize;
    static constexpr int kPassesPerUpdate = kPassesPerProgressReport;

    // Creates and starts the sender (4 MiB stack, normal priority) on the claimed printer, open,
    // and the job, prepared.
    static void Start(std::unique_ptr<ClaimedPrinter> printer, std::unique_ptr<UpgradeJob> job);

    // For the program's end after the technician confirmed closing the window: tells a running
    // sender to stop between blocks and waits until it has closed the printer and released the
    // image (a block already on its way finishes or times out first). Call it on the window's
    // thread once its event loop has ended, never from a window event: a sender waiting inside
    // UpdateProgress could then never finish.
    static void StopAndWait();

    // For a window closed while the sender runs: it stops before its next block, reports the
    // upgrade as failed because the program was closed and closes the printer. The window thread
    // must go on serving its reports until Running() says no (see StopAndWait otherwise).
    static void StopForClose();

    // For the program's end on a termination request, while the window's event loop still runs:
    // a running sender stops before its next block and one started from now on (an upgrade
    // still being prepared) before its first, each reporting the upgrade as failed for `reason`,
    // closing the printer and releasing the image. The window thread must go on serving their
    // reports until Running() says no.
    static void EndTransfers(const QString& reason);

    // Whether the sender has been asked to stop (a close, the program's end): its waits on the
    // printer then end at once instead of sitting out the write wait.
    static bool StopAsked();

    // True from Start() until the sender has closed the printer; cleared before the printer is
    // given back, so no other command can start a sender while this still says yes.
    static bool Running();

    // How many senders were started in this run and how many of them sent the whole image: a
    // command that started one tells by the counts, once Running() says no, how it ended.
    struct Tally {
        quint64 started = 0;
        quint64 completed = 0;
    };
    static Tally Transfers();

    // The share of the image sent, rounded to the nearest integer with halves going to the even
    // neighbour; 100 for an empty image.
    static int32_t PercentOf(qint64 position, qint64 size) {
        return TransferPercent(position, size);
    }

    void Execute();
    // Shows the report on the window: the bar, the caption, the line and the commands' state
    // (window thread).
    void UpdateProgress(const TransferReport& report);

protected:
    void run() override { Execute(); }

    ~Flash() override;

private:
    Flash(std::unique_ptr<ClaimedPrinter> printer, std::unique_ptr<UpgradeJob> job);

    // Hands a report to the window's thread; `wait`: until the window has taken it in.
    void Report(const TransferReport& report, bool wait);
    // Shows the reports that have come in, oldest first (window thread).
    void ShowReports();

    // The job first, so that it goes last: blocks still on their way through libusb are sent
    // from its image, and the printer's link cancels them when it closes.
    std::unique_ptr<UpgradeJob> job_;
    std::unique_ptr<ClaimedPrinter> printer_;
    TransferReports reports_;
    // A report is on the screen (window thread): one that comes in meanwhile waits its turn.
    bool showingReport_ = false;
};
