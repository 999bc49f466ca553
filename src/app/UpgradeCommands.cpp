// The upgrade handlers: Upgrade Firmware and its hidden variant. Both prepare the image on the
// window's thread and hand the printer session, with the image, to the sender thread.

#include <QFileDialog>
#include <QFileInfo>

#include "app/Flash.h"
#include "app/TForm1.h"
#include "app/WindowCaption.h"
#include "core/EventLog.h"
#include "core/SharedState.h"
#include "firmware/FirmwareUpgrade.h"
#include "firmware/Inflate.h"
#include "usb/Discovery.h"
#include "usb/PrinterSession.h"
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
    auto printer = std::make_unique<PrinterSession>();
    if (!printer->Open())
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
    if (!LoadFirmwareImage(*printer, fileName))
        return;
    PendingFileName.clear();
    if (!PrepareLoadedImage(*printer, fileName))
        return;
    if (!TransferMayStart())
        return;
    Flash::Start(std::move(printer));
}

void TForm1::Button4Click(QObject* /*Sender*/) {
    auto printer = std::make_unique<PrinterSession>();
    if (!printer->Claim())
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
    const QByteArray path = paths.first();
    if (!IsOwnVendorPath(path)) {
        AddLog("It is not Vidave!", 0);
        return;
    }
    AddLog(path, 0);
    BootLoaderMode = IsBootLoaderPath(path);
    if (BootLoaderMode)
        AddLog("BootLoader Mode", 0);
    if (!printer->OpenPath(path))
        return;

    const QString fileName = ChooseFirmwareFile(OpenDialog1);
    if (fileName.isEmpty())
        return;
    if (!LoadFirmwareImage(*printer, fileName))
        return;
    // This variant unpacks a ".fwr" file on its own terms: no payload end, no prompt.
    if (QFileInfo(fileName).fileName().endsWith(QStringLiteral(".fwr"))) {
        if (!FirmwareImage->bytes.startsWith("$FWR")) {
            AddLog("Firmware File Error! 2", 0);
            return;
        }
        AddLog("Start Firmware Upgrade...", 0);
        ProgressBar1->setValue(0);
        auto packed = std::make_unique<ByteStream>();
        packed->bytes = FirmwareImage->bytes.mid(4);
        FirmwareImage = std::move(packed);
        QByteArray& bytes = FirmwareImage->bytes;
        if (bytes.size() >= 2 && bytes[0] == 0 && bytes[1] == 0) {
            bytes[0] = char(0x78);
            bytes[1] = char(0x9C);
            auto inflated = std::make_unique<ByteStream>();
            InflateImage(bytes, *inflated);
            FirmwareImage = std::move(inflated);
        }
    }
    if (!TransferMayStart())
        return;
    Flash::Start(std::move(printer));
}
