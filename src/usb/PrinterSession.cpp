#include "usb/PrinterSession.h"

#include "core/EventLog.h"
#include "core/SharedState.h"
#include "usb/DeviceIo.h"
#include "usb/Discovery.h"
#include "usb/UsbIds.h"

bool ConnectPrinter() {
    QList<QByteArray> descriptions;
    QList<QByteArray> paths;
    FindUsbPrinters(descriptions, paths);
    if (paths.isEmpty()) {
        AddLog("USB Printer is not found!", 0);
        return false;
    }

    // Only the first printer is ever considered: a technician connects one printer at a time.
    const QByteArray path = paths.first();
    if (!IsAcceptedVendorPath(path)) {
        AddLog("It is not Vidave!", 0);
        AddLog(path, 0);
        return false;
    }

    BootLoaderMode = IsBootLoaderPath(path);
    if (BootLoaderMode)
        AddLog("BootLoader Mode", 0);
    AddLog(path, 0);

    const DeviceHandle handle = OpenDevice(path);
    if (handle == kNoDevice) {
        // Said plainly once, instead of every exchange afterwards reporting an empty reply.
        AddLogText(LastDeviceError(), 0);
        return false;
    }
    PrinterHandle = handle;
    return true;
}

PrinterSession::~PrinterSession() {
    Close();
    if (holdsImage_)
        FirmwareImage.reset();
    // The claim goes last: no other command may connect before the device is closed.
    claim_.reset();
}

bool PrinterSession::Claim() {
    if (!claim_)
        claim_.emplace();
    return claim_->Held();
}

bool PrinterSession::Open() {
    if (!Claim())
        return false;
    connected_ = ConnectPrinter();
    return connected_;
}

bool PrinterSession::OpenPath(const QByteArray& path) {
    if (!Claim())
        return false;
    const DeviceHandle handle = OpenDevice(path);
    if (handle == kNoDevice) {
        AddLogText(LastDeviceError(), 0);
        return false;
    }
    PrinterHandle = handle;
    connected_ = true;
    return true;
}

void PrinterSession::Close() {
    if (connected_) {
        CloseDevice(PrinterHandle);
        PrinterHandle = kNoDevice;
    }
    connected_ = false;
}
