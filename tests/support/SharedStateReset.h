#pragma once

#include "core/SharedState.h"
#include "usb/DeviceIo.h"

// The state the commands share, as at program start for as long as this lives: made, it sets
// the start values and the given device waits; gone, it closes a printer left open, sets the
// start values again and gives back the waits it found (also after a test changed them).
// A handle found at the start is not closed: by then its number may belong to another file.
class SharedStateReset {
public:
    explicit SharedStateReset(DeviceWaits waits = {kReadWait, kWriteWait})
        : foundWaits_(SetDeviceWaits(waits)) {
        SetStartValues();
    }
    ~SharedStateReset() {
        CloseDevice(PrinterHandle);
        SetStartValues();
        SetDeviceWaits(foundWaits_);
    }
    SharedStateReset(const SharedStateReset&) = delete;
    SharedStateReset& operator=(const SharedStateReset&) = delete;

private:
    static void SetStartValues() {
        PrinterHandle = kNoDevice;
        BootLoaderMode = false;
        PendingFileName.clear();
        PrinterSerial.clear();
        FirmwareImage.reset();
    }

    DeviceWaits foundWaits_;
};
