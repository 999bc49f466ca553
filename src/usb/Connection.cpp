#include "usb/Connection.h"

#include "core/EventLog.h"
#include "core/SharedState.h"
#include "usb/DeviceIo.h"
#include "usb/Discovery.h"

bool IsAcceptedVendorPath(const QByteArray& path) {
    return path.contains("vid_232b") || path.contains("vid_1286");
}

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

    BootLoaderMode = path.contains("pid_0ec2");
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
