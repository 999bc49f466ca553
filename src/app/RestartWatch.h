#pragma once

#include <chrono>

#include "firmware/RestartCheck.h"
#include "firmware/UpgradeHistory.h"

// After an upgrade the window follows the printer's restart (FollowRestart) on a thread of its
// own, without holding the printer, and says in the event log how it went: "Firmware before: X"
// and "Firmware now: Y", or what happened and what to do. The window stays usable meanwhile;
// every printer command (when it claims the printer) and the program's end end the watch first.
// The upgrade's record goes to the history once the watch is over, with what it found.
namespace RestartWatch {

// How long the window watches: five minutes, as upgrade --wait, unless KORVEX_RESTART_WAIT_S
// says otherwise; zero: it does not watch.
std::chrono::seconds Limit();

// Starts the watch for a printer that took the whole image. Callable from any thread (the
// sender's, at its end); a watch still running is ended first. It looks for the printer with
// `printers`, which outlives it.
void Start(const PrinterContext& printers, UpgradedPrinter printer, UpgradeRecord record);

// Ends a running watch and waits for its thread, a moment at most (it looks whether to end every
// 20 ms, and its waits on the printer end too); its last lines are in the event log when this
// returns. Window thread.
void End();

// True from Start() until the watch has said its outcome and written the record.
bool Running();

// True while End() ends the watch: its waits on the printer end at once.
bool EndAsked();

}  // namespace RestartWatch
