#pragma once

#include <memory>
#include "core/RunContext.h"

// One command talks to the printer at a time. Get Printer ID lets the window handle events
// between its steps and the firmware sender runs on its own thread; a second command connecting
// in between would reopen or close the device under them. Every printer command takes the claim
// before it connects; a command that finds the printer claimed logs why and does nothing. The
// watch for the printer's restart after an upgrade (app/RestartWatch) holds it quietly while it
// reads the version.
class PrinterClaim {
public:
    // A refusal is said in `context`'s log.
    explicit PrinterClaim(const RunContext& context);
    ~PrinterClaim();
    PrinterClaim(const PrinterClaim&) = delete;
    PrinterClaim& operator=(const PrinterClaim&) = delete;

    bool Held() const { return held_; }

private:
    bool held_ = false;
};

// Whether some command holds the printer now (the firmware sender included).
bool PrinterClaimed();

// Claims the printer without a word when no command holds it: held until the token goes; null
// when another command holds it (the restart watch, which asks again later).
std::shared_ptr<void> HoldPrinterQuietly();
