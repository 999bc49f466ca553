/*
 * Both calls forward to free functions and keep no state, so each listing is made afresh.
 */
#include "usb/PrinterAccess.h"

#include "usb/DeviceIo.h"

std::optional<QList<UsbPrinterInfo>> MachinePrinterAccess::FindPrinters() {
    return DiscoverUsbPrinters();
}

std::unique_ptr<PrinterLink> MachinePrinterAccess::OpenPrinter(const QByteArray& path,
                                                               const RunContext& context,
                                                               PrinterFailure& failure) {
    // `failure` is handed on untouched, for the callee to fill.
    return OpenMachineDevice(path, context, failure);
}
