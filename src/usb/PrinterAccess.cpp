#include "usb/PrinterAccess.h"

namespace {

// Written once before any printer is looked at, then only read.
std::unique_ptr<PrinterAccess>& Installed() {
    static std::unique_ptr<PrinterAccess> access;
    return access;
}

}  // namespace

void InstallPrinterAccess(std::unique_ptr<PrinterAccess> access) {
    Installed() = std::move(access);
}

PrinterAccess* InstalledPrinterAccess() {
    return Installed().get();
}
