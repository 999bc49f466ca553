#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include "cli/Console.h"

// The command line of korvex-firmware:
//   korvex-firmware [GLOBAL OPTIONS] COMMAND [OPTIONS] [ARGS]
// Global options may stand before or after the command; "--" ends the options.

inline constexpr int kDefaultWaitSeconds = 300;
// The longest --wait: a printer that has not restarted within a day will not.
inline constexpr int kMaxWaitSeconds = 24 * 60 * 60;

struct CommandLine {
    // A command's name from the command table (CommandTable.h); empty with --help or --version
    // alone.
    QString command;

    // Global options.
    QByteArray printer;  // --printer: a device node, device path or USB serial number
    // Every --printer, in the order given: upgrade and inventory take several, the others one.
    QList<QByteArray> printers;
    bool virtualPrinter = false;
    QString recordFile;  // --record: every step on the printer written to this file
    QString replayFile;  // --replay: a recording answers in place of the printer
    Verbosity verbosity = Verbosity::Normal;
    bool showVersion = false;
    bool showHelp = false;  // -h/--help, or the help command: about `helpTopic`
    QString helpTopic;      // a command, or empty for the whole program

    // The commands' options and arguments.
    bool json = false;
    QString saveFile;          // id --save
    QString saveDir;           // id --save-dir
    int waitSeconds = 0;       // upgrade --wait; 0 without it
    bool allPrinters = false;  // upgrade --all
    bool yes = false;          // upgrade -y/--yes: no question on a terminal
    QString unlessVersion;     // upgrade --unless-version: skip a printer that reports it
    bool force = false;        // upgrade --force: send a file that is plainly not firmware
    QString firmwareFile;      // upgrade FILE
    QString recording;         // redact FILE
    int value = 0;             // the number a command takes, within its range

    // Why the command line is not understood; empty when it is.
    QString error;
};

// `arguments` without the program's name.
CommandLine ParseCommandLine(const QStringList& arguments);
