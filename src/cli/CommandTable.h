#pragma once

#include <QStringView>
#include <span>

#include "usb/PrinterContext.h"

struct CommandLine;

// The commands of korvex-firmware, one entry each: the parser, the program's help, each
// command's help and the dispatch are all made from this table, so that a command is added,
// renamed or changed in one place.

// The options a command takes besides the global ones.
struct CommandOptions {
    bool json = false;  // --json
    bool save = false;  // --save FILE or --save-dir DIR
    bool wait = false;  // --wait[=SECONDS]
    // --printer may be given several times: the command works with each printer named.
    bool severalPrinters = false;
    bool all = false;            // --all: every printer of ours
    bool unlessVersion = false;  // --unless-version VERSION
    bool yes = false;            // -y, --yes
    bool force = false;          // --force
};

// What a command takes after its name.
struct CommandArgument {
    enum class Kind {
        None,
        FirmwareFile,  // any word: the firmware file
        Recording,     // any word: a printer recording
        Number,        // a whole number from `low` to `high`
        HelpCommand,   // at most one word, the name of a command
    };
    Kind kind = Kind::None;
    // How a usage error names it when it is missing: "upgrade needs a firmware file".
    const char* missing = nullptr;
    int low = 0;
    int high = 0;
};

struct CommandDefinition {
    const char* name;
    const char* synopsis;  // what follows the name on the usage line: "FILE [--wait[=SECONDS]]"
    const char* summary;   // its line in the program's help
    const char* help;      // its help, after the usage line and before the global options
    CommandOptions options;
    CommandArgument argument;
    // Talks to one printer, the first found unless --printer chooses one.
    bool usesOnePrinter;
    // Runs the command; the program's exit status (ExitCodes.h).
    int (*run)(const CommandLine& line, const PrinterContext& printers);
};

// Every command, in the order the program's help lists them.
std::span<const CommandDefinition> Commands();

// The command called `name`; null when there is none.
const CommandDefinition* FindCommand(QStringView name);
