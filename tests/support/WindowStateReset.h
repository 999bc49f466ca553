#pragma once

#include "app/WindowState.h"
#include "support/DeviceWaitsReset.h"

// What the window remembers between commands, as at program start for as long as this lives,
// with the given device waits: made and gone, it sets the start values.
class WindowStateReset {
public:
    explicit WindowStateReset(DeviceWaits waits = {kReadWait, kWriteWait}) : waits_(waits) {
        SetStartValues();
    }
    ~WindowStateReset() { SetStartValues(); }
    WindowStateReset(const WindowStateReset&) = delete;
    WindowStateReset& operator=(const WindowStateReset&) = delete;

private:
    static void SetStartValues() {
        PendingFileName.clear();
        PrinterSerial.clear();
        ChosenPrinter.clear();
        PrinterFixed = false;
        ChosenAmong.clear();
    }

    DeviceWaitsReset waits_;
};
