#pragma once

#include "core/ExitStatus.h"

// The exit status of korvex-firmware: one per kind of outcome, so that a script can tell what to
// do next without reading the messages. Listed in the program's help.
enum ExitCode : int {
    kExitSuccess = 0,
    kExitFailure = 1,    // an unexpected error; a file or stdout/stderr that cannot be written
    kExitUsage = 2,      // the command line was not understood
    kExitNoPrinter = 3,  // no printer found, of another make, or without its printer driver
    kExitNoAccess = 4,   // this user may not open the printer device
    kExitBusy = 5,       // another program holds the printer
    kExitBadFile = 6,    // firmware file refused, unreadable or damaged
    kExitNoAnswer = 7,   // the printer did not answer, gave an answer that cannot be read, went
                         // away, or is in boot-loader mode
    kExitTransferFailed = 8,  // the firmware transfer stopped before the end
    kExitNotVerified = 9,     // after the upgrade the printer did not come back with new firmware
    kExitReplayDiffers = 10,  // --replay: the program did something other than the recording
};
