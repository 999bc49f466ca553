#pragma once

#include "app/WindowState.h"

// What the window remembers between commands, as at program start for as long as this lives:
// made and gone, it sets the start values.
class WindowStateReset {
public:
    WindowStateReset() { SetStartValues(); }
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
};
