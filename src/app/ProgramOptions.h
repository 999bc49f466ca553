#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The program's own command-line options. They are taken out of the command line before the
// window looks at its first argument, which stays the firmware file.
struct ProgramOptions {
    // The command line as the window gets it: program name first, our options removed.
    QStringList windowArguments;
    // Run the built-in demo printer and look for printers only there.
    bool virtualPrinter = false;
    // --printer: the printer the commands work with (device node, device path or USB serial).
    QByteArray printer;
    // --record FILE: every step on the printer noted in FILE; --replay FILE: a recording in
    // place of the printers.
    QString recordFile;
    QString replayFile;
    // Buttons to click, by object name, once the window is shown.
    QStringList clicks;
    // After the clicks, print the event log to stdout and end the program.
    bool quitWhenDone = false;
    bool showHelp = false;
    bool showVersion = false;
    // Why the command line could not be understood; empty when it could.
    QString error;
};

ProgramOptions ParseProgramOptions(const QStringList& arguments);

// What --help prints.
QString ProgramHelpText();

// What --version prints: the program's name and version.
QString ProgramVersionText();
