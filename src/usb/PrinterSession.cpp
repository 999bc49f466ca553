#include "usb/PrinterSession.h"

#include <QString>
#include <cerrno>

#include "core/EventLog.h"
#include "core/SharedState.h"
#include "usb/DeviceIo.h"
#include "usb/Discovery.h"
#include "usb/UsbIds.h"

namespace {

QByteArray preferredPrinter;
ConnectFailure lastFailure = ConnectFailure::None;

bool Fail(ConnectFailure failure) {
    lastFailure = failure;
    return false;
}

ConnectFailure OpenFailureKind(const QByteArray& path, int error) {
    // A printer without a node that no program holds: the printer driver is missing.
    if (path.startsWith(kUsbDevicePathPrefix) && error == ENODEV)
        return ConnectFailure::NoNode;
    switch (error) {
        case EACCES:
        case EPERM:
            return ConnectFailure::NoAccess;
        case EBUSY:
            return ConnectFailure::Busy;
        case ENOENT:
        case ENODEV:
        case ENXIO:
            return ConnectFailure::NotFound;
        default:
            return ConnectFailure::Unopened;
    }
}

}  // namespace

void SetPreferredPrinter(const QByteArray& choice) {
    preferredPrinter = choice;
}

QByteArray PreferredPrinter() {
    return preferredPrinter;
}

ConnectFailure LastConnectFailure() {
    return lastFailure;
}

bool ConnectPrinter() {
    lastFailure = ConnectFailure::None;
    const QList<UsbPrinterInfo> printers = FindUsbPrinterInfos();
    if (printers.isEmpty()) {
        AddLog("USB Printer is not found!", 0);
        return Fail(ConnectFailure::NotFound);
    }

    // Only the first printer is considered unless another one was chosen: a technician at the
    // window connects one printer at a time.
    const UsbPrinterInfo* chosen = ChoosePrinter(printers, preferredPrinter);
    if (chosen == nullptr) {
        // A serial number is UTF-8 as the kernel shows it, and so is a node's name here.
        AddLogText(QStringLiteral("The chosen printer \"%1\" is not found.")
                       .arg(QString::fromUtf8(preferredPrinter)),
                   0);
        return Fail(ConnectFailure::NotFound);
    }
    const QByteArray path = chosen->path;
    if (!IsAcceptedVendorPath(path)) {
        AddLog("It is not Vidave!", 0);
        AddLog(path, 0);
        return Fail(ConnectFailure::OtherMake);
    }

    BootLoaderMode = IsBootLoaderPath(path);
    if (BootLoaderMode)
        AddLog("BootLoader Mode", 0);
    AddLog(path, 0);

    const DeviceHandle handle = OpenDevice(path);
    if (handle == kNoDevice) {
        // Said plainly once, instead of every exchange afterwards reporting an empty reply.
        AddLogText(LastDeviceError(), 0);
        return Fail(OpenFailureKind(path, LastDeviceErrorNumber()));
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
        return Fail(ConnectFailure::Busy);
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
