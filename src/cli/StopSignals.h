#pragma once

// Ctrl+C (SIGINT), a kill (SIGTERM) and a terminal or ssh connection that goes away (SIGHUP) ask
// the program to stop instead of killing it on the spot: a firmware transfer stops between two
// blocks and reports how far it got, the printer is closed, the demo printer's tree removed, and
// the exit status is 128 + the signal's number.
// Other commands end after the exchange in progress. A second signal ends the program at once.
// A signal the program was started with ignored (a background job's SIGINT, SIGHUP under nohup)
// stays ignored. SIGPIPE is ignored: a broken output is noticed by the console instead.
void CatchStopSignals();

// The first stop signal that arrived; 0 while none has.
int StopSignal();
