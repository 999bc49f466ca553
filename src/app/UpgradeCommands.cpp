// The upgrade handlers: Upgrade Firmware and its hidden variant. Both prepare the image on the
// window's thread and hand the claimed printer, with the image, to the sender thread.

#include <QFileDialog>
#include <algorithm>

#include "app/ClaimedPrinter.h"
#include "app/Flash.h"
#include "app/TForm1.h"
#include "app/WindowCaption.h"
#include "app/WindowState.h"
#include "core/EventLog.h"
#include "firmware/FirmwareUpgrade.h"
#include "usb/Discovery.h"
#include "usb/UsbIds.h"

namespace {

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
    if (!PrepareLoadedImage(printer->session, fileName))
        return;
    if (!TransferMayStart())
        return;
    Flash::Start(std::move(printer));
}

void TForm1::Button4Click(QObject* /*Sender*/) {
    auto printer = std::make_unique<ClaimedPrinter>();
    if (!printer->claim.Held())
        return;
    ResetCaption();
    ProgressBar1->setValue(0);

    QList<QByteArray> descriptions;
    QList<QByteArray> paths;
    FindUsbPrinters(descriptions, paths);
    if (paths.isEmpty()) {
        AddLog("USB Printer is not found!", 0);
        return;
    }
    // A printer of another make that sorts first does not hide ours.
    const auto own = std::find_if(paths.cbegin(), paths.cend(), IsOwnVendorPath);
    const QByteArray path = own != paths.cend() ? *own : paths.first();
    if (!IsOwnVendorPath(path)) {
        AddLog("It is not Vidave!", 0);
        return;
    }
    AddLog(path, 0);
    if (IsBootLoaderPath(path))
        AddLog("BootLoader Mode", 0);
    if (!printer->OpenPath(path))
        return;

    const QString fileName = ChooseFirmwareFile(OpenDialog1);
    if (fileName.isEmpty())
        return;
    if (!LoadFirmwareImage(printer->session, fileName))
        return;
    // This variant unpacks a ".fwr" file on its own terms: no payload end, no prompt.
    if (!PrepareImageAsIs(printer->session, fileName))
        return;
    if (!TransferMayStart())
        return;
    Flash::Start(std::move(printer));
}
