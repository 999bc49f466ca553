/*
 * Starts a firmware transfer from either of two window buttons. Each handler takes the printer,
 * gets a file name, loads the file into the shared FirmwareImage, unpacks it if it is packed and
 * then calls Flash::Start. Up to that point local guards look after the printer and the image on
 * an early return; just before the start they are told to let go, because the sender works on
 * after the handler has returned. Button10Click can take its file from PendingFileName, while
 * Button4Click finds and opens the device itself and sets BootLoaderMode from its path.
 */
#include "firmware/UpgradeCommand.h"

#include <QFileDialog>

#include "acl/OidAccess.h"
#include "core/EventLog.h"
#include "core/SharedState.h"
#include "app/TForm1.h"
#include "app/WindowCaption.h"
#include "firmware/FirmwareFile.h"
#include "firmware/FirmwareLoad.h"
#include "firmware/Flash.h"
#include "usb/Discovery.h"
#include "usb/DeviceIo.h"
#include "usb/PrinterSession.h"

namespace {

// Entries must be exactly three characters long, since they are compared with the first three of
// the print name: "M6500" gives "M65" and matches, "m6500" does not.
constexpr const char* kPromptModelPrefixes[] = {"P25", "P22", "P26", "S20", "M62", "M65", "M66", "MS6"};

// The firmware file the technician picked; empty when the dialog was cancelled.
QString ChooseFirmwareFile(QFileDialog* dialog) {
    if (dialog->exec() != QDialog::Accepted) return {};
    return dialog->selectedFiles().value(0);
}

// Drops the image an upgrade prepared when the command ends before the sender takes it over, so
// that a refused or damaged file does not stay in memory as if it were on its way.
class PreparedImage {
public:
    PreparedImage() = default;
    PreparedImage(const PreparedImage&) = delete;
    PreparedImage& operator=(const PreparedImage&) = delete;
    ~PreparedImage() {
        if (!handedOver_)
            FirmwareImage.reset();
    }
    void HandOverToSender() { handedOver_ = true; }

private:
    bool handedOver_ = false;
};

// Loads the file into FirmwareImage. A file that no upgrade may send (not a regular file, empty,
// far too large, changing while read) is refused with one log line; false then.
bool LoadIntoFirmwareImage(const QString& fileName) {
    FirmwareFileLoad file = LoadFirmwareFile(fileName);
    if (!file.image) {
        AddLogText(file.refusal, 0);
        return false;
    }
    FirmwareImage = std::move(file.image);
    return true;
}

}  // namespace

bool NeedsUpgradePrompt(const QByteArray& printName) {
    const QByteArray prefix = printName.left(3);
    if (prefix.size() < 3) return false;
    for (const char* model : kPromptModelPrefixes)
        if (prefix == model) return true;
    return false;
}

// Only logs the request; it does not wait for the technician to confirm.
void ShowUpgradePrompt() {
    if (!NeedsUpgradePrompt(GetPrintName())) return;
    AddLog("Please, confirm firmware upgrade!", 0);
    AddLog("Printer: Cancel/Continue button;", 0);
    AddLog("MFP: Start (<|>) button.", 0);
}

void TForm1::Button10Click(QObject* /*Sender*/) {
    PrinterSession printer;
    if (!printer.Open()) return;
    ResetCaption();
    ProgressBar1->setValue(0);

    QString fileName = PendingFileName;
    if (!fileName.isEmpty()) {
        OpenDialog1->selectFile(fileName);
    } else {
        fileName = ChooseFirmwareFile(OpenDialog1);
        if (fileName.isEmpty()) return;
    }
    if (!LoadIntoFirmwareImage(fileName)) return;
    // Created only after a successful load: a refused file leaves FirmwareImage untouched, so
    // there is nothing to drop before this point.
    PreparedImage image;
    // Cleared only once the file has loaded, so a refused pending file is tried again on the next
    // press instead of the dialog opening.
    PendingFileName.clear();

    if (IsFwrFile(*FirmwareImage, fileName)) {
        int32_t payloadEnd = kNoPayloadEnd;
        FindPayloadEnd(*FirmwareImage, payloadEnd);
        if (!ExtractFirmware(payloadEnd)) {
            AddLog("Extract error!", 0);
            return;
        }
        if (!BootLoaderMode) ShowUpgradePrompt();
    } else {
        // Logged before the device is closed, so a failed reopen ends the command with the prompt
        // already in the log.
        if (!BootLoaderMode) ShowUpgradePrompt();
        // A raw image goes to a freshly opened device.
        printer.Close();
        if (!printer.Open()) return;
    }
    printer.HandOverToSender();
    image.HandOverToSender();
    Flash::Start();
}

void TForm1::Button4Click(QObject* /*Sender*/) {
    PrinterClaim claim;
    if (!claim.Held()) return;
    ResetCaption();
    ProgressBar1->setValue(0);

    QList<QByteArray> descriptions;
    QList<QByteArray> paths;
    FindUsbPrinters(descriptions, paths);
    if (paths.isEmpty()) {
        AddLog("USB Printer is not found!", 0);
        return;
    }
    // Only the first path counts: with two printers attached, the second is not considered.
    const QByteArray path = paths.first();
    if (!path.contains("vid_232b")) {
        AddLog("It is not Vidave!", 0);
        return;
    }
    AddLog(path, 0);
    BootLoaderMode = path.contains("pid_0ec2");
    if (BootLoaderMode) AddLog("BootLoader Mode", 0);
    PrinterHandle = OpenDevice(path);
    if (PrinterHandle == kNoDevice) {
        AddLogText(LastDeviceError(), 0);
        return;
    }
    // Declared after the claim and so destroyed before it: on an early return the device is closed
    // while the claim is still held.
    struct CloseUnlessSent {
        bool sent = false;
        ~CloseUnlessSent() {
            if (sent) return;
            CloseDevice(PrinterHandle);
            PrinterHandle = kNoDevice;
        }
    } device;

    const QString fileName = ChooseFirmwareFile(OpenDialog1);
    if (fileName.isEmpty()) return;
    if (!LoadIntoFirmwareImage(fileName)) return;
    PreparedImage image;
    if (QFileInfo(fileName).fileName().endsWith(QStringLiteral(".fwr"))) {
        if (!FirmwareImage->bytes.startsWith("$FWR")) {
            AddLog("Firmware File Error! 2", 0);
            return;
        }
        AddLog("Start Firmware Upgrade...", 0);
        ProgressBar1->setValue(0);
        auto packed = std::make_unique<ByteStream>();
        // Drops the four-byte "$FWR" mark, so a 1000-byte file leaves 996 bytes.
        packed->bytes = FirmwareImage->bytes.mid(4);
        FirmwareImage = std::move(packed);
        QByteArray& bytes = FirmwareImage->bytes;
        // Two leading zero bytes stand in place of the zlib header 78 9C, which is put back before
        // inflating; other content is sent as it is.
        if (bytes.size() >= 2 && bytes[0] == 0 && bytes[1] == 0) {
            bytes[0] = char(0x78);
            bytes[1] = char(0x9C);
            // Inflates into a separate stream because `bytes` refers into the current
            // FirmwareImage; the assignment below destroys that, and `bytes` must not be used
            // afterwards.
            auto inflated = std::make_unique<ByteStream>();
            InflateImage(bytes, *inflated);
            FirmwareImage = std::move(inflated);
        }
    }
    device.sent = true;
    image.HandOverToSender();
    claim.HandOver();
    Flash::Start();
}
