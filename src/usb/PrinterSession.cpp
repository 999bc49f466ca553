#include "usb/PrinterSession.h"

#include "core/SharedState.h"
#include "usb/Connection.h"
#include "usb/DeviceIo.h"

bool PrinterSession::Open() {
    if (!claim_)
        claim_.emplace();
    if (!claim_->Held())
        return false;
    connected_ = ConnectPrinter();
    return connected_;
}

void PrinterSession::Close() {
    if (connected_) {
        CloseDevice(PrinterHandle);
        PrinterHandle = kNoDevice;  // its number may soon belong to another file
    }
    connected_ = false;
}

void PrinterSession::HandOverToSender() {
    connected_ = false;
    if (claim_)
        claim_->HandOver();
}
