#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>

#include "core/RunContext.h"

// What the program writes, whole lines at a time from any thread. Results go to stdout; on stderr
// the event log's lines with their time stamps (the same texts the window logs), the trace lines
// with -v, the transfer's progress and the program's own notes and errors, each prefixed with the
// program's name.

enum class Verbosity {
    Quiet,    // errors only: no log lines, notes or progress
    Normal,   // log lines, notes and progress
    Verbose,  // also the trace lines of the printer exchanges
};

// Call first: a standard stream the program was started without (">&-") is held by /dev/null,
// so that no printer node opened later takes its number, and writing to it counts as failed.
void GuardStandardStreams();

// The exit status once the command ended with `status`: a write or the last flush of stdout
// that failed is said in one line on stderr, and a run that would have ended with success ends
// with kExitFailure when stdout or stderr could not be written (a script must not take
// an empty identity for one). A failure status of the command's own stays as it is. With --json,
// a failed command that printed no document of its own prints {"error": {"exitStatus",
// "message"}}, the message being the first error the program said.
int FinishOutput(int status);

// Sends the traces (with Verbose) and Qt's own messages to stderr. Call once the application
// object exists.
void SetUpConsole(Verbosity verbosity);
// Where the program's context sends the event log: stderr, unless quiet.
void WriteLogLine(const QString& line);
Verbosity ConsoleVerbosity();

// --json: every command prints one JSON document on stdout, also when it fails (see
// FinishOutput).
void SetJsonOutput(bool json);
bool JsonOutput();
// The command's result as one JSON document on stdout.
void PrintJson(const QJsonValue& document);

// One line of result on stdout.
void PrintResult(const QString& line);
// Text on stdout as it is (help, version).
void PrintResultText(const QString& text);

// An error: "korvex-firmware: " + text on stderr, also when quiet.
void PrintError(const QString& text);
// A failure whose reason the event log has just shown: repeated as an error only when quiet, so
// that the reason is said once either way.
void PrintLoggedFailure(const QString& text);
// The upgrade's question and what it shows, on stderr as it is, also when quiet (the person asked
// must see what they are asked); without `lineEnd` the answer is typed on the same line.
void PrintQuestion(const QString& text, bool lineEnd = true);
// A note for the technician, "korvex-firmware: " + text on stderr; not when quiet.
void PrintNote(const QString& text);

// The transfer's progress on stderr: on a terminal one line redrawn in place (other lines
// written meanwhile go above it), elsewhere one line each. Nothing when quiet.
bool ProgressRedraws();
void ShowProgress(const QString& text);
// Several printers' progress at once: on a terminal row `row` of a block redrawn in place below
// the other lines, one row per printer in printer order; elsewhere one line each.
void ShowProgressRow(qsizetype row, const QString& text);
// Ends a redrawn progress line or block, so that the next line starts on a line of its own.
void EndProgress();
