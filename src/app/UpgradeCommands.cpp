// The upgrade handlers: Upgrade Firmware and its hidden variant. Both prepare the image on the
// window's thread and hand the claimed printer, with the image, to the sender thread.

#include <QFile>
#include <QFileDialog>
#include <algorithm>

#include "acl/OidAccess.h"
#include "app/ClaimedPrinter.h"
#include "app/Flash.h"
#include "app/RestartWatch.h"
#include "app/TForm1.h"
#include "app/WindowCaption.h"
#include "app/WindowState.h"
#include "core/Conversions.h"
#include "core/Errors.h"
#include "core/RunContext.h"
#include "firmware/FirmwareUpgrade.h"
#include "usb/Discovery.h"
#include "usb/UsbIds.h"

namespace {

// The printer to follow through its restart once it took the image, read before the transfer on
// the open printer: its firmware version (none when it did not answer; that costs the comparison,
// never the upgrade). None when the window does not watch restarts.
std::optional<UpgradedPrinter> BeforeUpgrade(PrinterSession& session) {
    if (RestartWatch::Limit().count() == 0)
        return std::nullopt;
    UpgradedPrinter upgraded;
    upgraded.usb = session.Printer();
    try {
        upgraded.firmwareBefore =
            session.BootLoader() ? QByteArray() : TrimControl(GetFirmwareVersion(session.Link()));
    } catch (const PrinterSilenceError&) {
        upgraded.firmwareBefore.reset();
    }
    return upgraded;
}

// The firmware file the technician picked; empty when the dialog was cancelled.
QString ChooseFirmwareFile(QFileDialog* dialog) {
    if (dialog->exec() != QDialog::Accepted)
        return {};
    return dialog->selectedFiles().value(0);
}

}  // namespace

void TForm1::Button10Click(QObject* /*Sender*/) {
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
    if (!LoadFirmwareImage(printer->session, fileName))
        return;
    PendingFileName.clear();
    std::optional<UpgradedPrinter> upgraded = BeforeUpgrade(printer->session);
    if (!PrepareLoadedImage(printer->session, fileName))
        return;
    if (!TransferMayStart())
        return;
    Flash::Start(std::move(printer), std::move(upgraded));
}

void TForm1::Button4Click(QObject* /*Sender*/) {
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
    if (!LoadFirmwareImage(printer->session, fileName))
        return;
    std::optional<UpgradedPrinter> upgraded = BeforeUpgrade(printer->session);
    // This variant unpacks a ".fwr" file on its own terms: no payload end, no prompt.
    if (!PrepareImageAsIs(printer->session, fileName))
        return;
    if (!TransferMayStart())
        return;
    Flash::Start(std::move(printer), std::move(upgraded));
}
