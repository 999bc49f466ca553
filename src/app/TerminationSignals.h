#pragma once

// Ctrl+C in the terminal (SIGINT), a kill (SIGTERM) or a closed terminal (SIGHUP) ends the run
// the orderly way instead of killing the process on the spot, so that the printer is closed,
// the demo printer's tree removed and a script learns from the exit status what happened.
//
// Once such a signal arrives, a firmware transfer stops before its next block and reports the
// upgrade as failed (an upgrade still being prepared stops before its first block), open dialogs
// are cancelled, and the event loop ends with the signal's exit status as soon as no command
// holds the printer. The event loop is never ended under a command still running: a command
// waiting inside a nested event loop would find it returning at once.
//
// Call once the application object exists and before anything is set up that the end must
// clean away.
void EndOnTerminationSignals();

// The signal that ended the run, 0 while none has arrived.
int ReceivedTerminationSignal();
