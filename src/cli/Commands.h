#pragma once

#include "cli/CommandLine.h"

// The commands of korvex-firmware, the handlers of the command table (CommandTable.h), each
// returning the program's exit status (ExitCodes.h). Those that talk to a printer use the one
// line.printer chooses, through the program's printer context.

#include "usb/PrinterContext.h"

int RunList(const CommandLine& line, const PrinterContext& printers);
int RunIdentity(const CommandLine& line, const PrinterContext& printers);
int RunUpgrade(const CommandLine& line, const PrinterContext& printers);
// What the upgrade's command line asks of each upgrade job (UpgradeCommand.cpp).
struct UpgradeRequest;
UpgradeRequest UpgradeRequestOf(const CommandLine& line, const PrinterContext& printers);
// Why a transfer is stopped: a stop signal came; empty while none did.
QString SignalStopReason();
// upgrade --all, or with several --printer or --json: every printer at once (FleetUpgrade.cpp).
int RunFleetUpgrade(const CommandLine& line, const PrinterContext& printers);
int RunInventory(const CommandLine& line, const PrinterContext& printers);
// Looks at a firmware file: what the upgrade would make of it; touches no printer.
int RunInspect(const CommandLine& line);
// One of the upgrade's warnings about its file, never hidden: a log line, or when quiet
// "korvex-firmware: warning: " and the line on stderr.
void WarnAboutFile(const RunContext& run, const QString& line);
int RunSetLanguage(const CommandLine& line, const PrinterContext& printers);
int RunPrintPage(const CommandLine& line, const PrinterContext& printers);
int RunSetSleep(const CommandLine& line, const PrinterContext& printers);
// Shows the upgrade history; touches no printer.
int RunHistory(const CommandLine& line);
// Replaces the serial numbers and MAC addresses in a printer recording; touches no printer.
int RunRedact(const CommandLine& line);
// Prints the help line.helpTopic asks for; touches no printer.
int RunHelp(const CommandLine& line);

class PrinterSession;
struct PrinterFailure;

// Connects the command to its printer (PrinterSession::Open). With several printers plugged in
// and none chosen, a note on stderr says which one was taken and how to choose another.
bool OpenChosenPrinter(PrinterSession& printer);

// The exit status for the connection of `printer` that has just failed (PrinterSession::Open
// false); its reason, which the event log has shown, is repeated as an error when the log is
// quiet.
int ConnectFailureStatus(const PrinterSession& printer);
// The same for a connection that failed with `failure`, the printer chosen by `choice`.
int ConnectFailureStatus(const PrinterFailure& failure, const QByteArray& choice);
// The exit status of a connection that failed with `failure`, nothing said.
int ConnectFailureCode(const PrinterFailure& failure);
