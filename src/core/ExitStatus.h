#pragma once

// The exit status of a run ended by `signal`: 128 + its number, as a shell reports it. Both
// programs end this way on a stop signal.
inline int ExitStatusForSignal(int signal) {
    return 128 + signal;
}
