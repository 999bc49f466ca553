// The upgrade handlers: Upgrade Firmware and its hidden variant. Both prepare the upgrade job on
// the window's thread and hand the claimed printer, with the job, to the sender thread.

#include <QFile>
#include <QFileDialog>
#include <QScopeGuard>
#include <algorithm>

#include "app/ClaimedPrinter.h"
#include "app/Flash.h"
#include "app/RestartWatch.h"
#include "app/TForm1.h"
#include "app/WindowCaption.h"
#include "app/WindowState.h"
#include "core/RunContext.h"
#include "firmware/UpgradeJob.h"
#include "usb/Discovery.h"
#include "usb/UsbIds.h"

namespace {

// The job of one of the window's upgrades: it follows the printer's restart for as long as the
// window watches (none: the version before is not read either).
std::unique_ptr<UpgradeJob> WindowUpgrade(const PrinterContext& printers, const QString& fileName,
                                          ImagePreparation preparation) {
    UpgradeRequest request;
    request.file = fileName;
    request.preparation = preparation;
    request.program = QStringLiteral("KorvexFirmwareUpgrade");
    request.restartLimit = RestartWatch::Limit();
    return std::make_unique<UpgradeJob>(printers, request);
}

// The firmware file the technician picked; empty when the dialog was cancelled.
QString ChooseFirmwareFile(QFileDialog* dialog) {
    if (dialog->exec() != QDialog::Accepted)
        return {};
    return dialog->selectedFiles().value(0);
}

}  // namespace

void TForm1::Button10Click(QObject* /*Sender*/) {
    // The upgrade follows its own restart.
    RestartWatch::End();
    auto printer = std::make_unique<ClaimedPrinter>();
    if (!printer->Open(this))
        return;
    ResetCaption();
    ProgressBar1->setValue(0);

    QString fileName = PendingFileName;
    if (!fileName.isEmpty()) {
        OpenDialog1->selectFile(fileName);
    } else {
        fileName = ChooseFirmwareFile(OpenDialog1);
        if (fileName.isEmpty())
            return;
    }
    std::unique_ptr<UpgradeJob> job = WindowUpgrade(Printers(), fileName, ImagePreparation::Packed);
    {
        // A file once loaded is not offered again, however the preparation ends.
        const auto forgetLoadedFile = qScopeGuard([this, &job] {
            if (job->Ended() != UpgradeStep::Load)
                PendingFileName.clear();
        });
        if (!job->Prepare(printer->session))
            return;
    }
    if (!TransferMayStart())
        return;
    Flash::Start(std::move(printer), std::move(job));
}

void TForm1::Button4Click(QObject* /*Sender*/) {
    RestartWatch::End();
    auto printer = std::make_unique<ClaimedPrinter>();
    if (!printer->claim.Held())
        return;
    ResetCaption();
    ProgressBar1->setValue(0);

    QList<QByteArray> descriptions;
    QList<QByteArray> paths;
    FindUsbPrinters(Printers().access, descriptions, paths);
    if (paths.isEmpty()) {
        Run().Log("USB Printer is not found!", 0);
        return;
    }
    // A printer of another make that sorts first does not hide ours.
    const auto own = std::find_if(paths.cbegin(), paths.cend(), IsOwnVendorPath);
    const QByteArray path = own != paths.cend() ? *own : paths.first();
    if (!IsOwnVendorPath(path)) {
        Run().Log("It is not Vidave!", 0);
        return;
    }
    Run().LogText(QFile::decodeName(path), 0);
    if (IsBootLoaderPath(path))
        Run().Log("BootLoader Mode", 0);
    if (!printer->OpenPath(path))
        return;

    const QString fileName = ChooseFirmwareFile(OpenDialog1);
    if (fileName.isEmpty())
        return;
    // This variant unpacks a ".fwr" file on its own terms: no payload end, no prompt.
    std::unique_ptr<UpgradeJob> job = WindowUpgrade(Printers(), fileName, ImagePreparation::AsIs);
    if (!job->Prepare(printer->session) || !TransferMayStart())
        return;
    Flash::Start(std::move(printer), std::move(job));
}
