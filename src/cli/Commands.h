#pragma once

#include "cli/CommandLine.h"

// The commands of korvex-firmware, each on the printer chosen by PreferredPrinter(), each
// returning the program's exit status (ExitCodes.h).

int RunList(const CommandLine& line);
int RunIdentity(const CommandLine& line);
int RunUpgrade(const CommandLine& line);
// set-language, print-page and set-sleep.
int RunSetting(const CommandLine& line);

// The exit status for the connection that has just failed (PrinterSession::Open false); its
// reason, which the event log has shown, is repeated as an error when the log is quiet.
int ConnectFailureStatus();
