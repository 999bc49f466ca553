#include "cli/CommandTable.h"

#include "cli/Commands.h"

namespace {

using Kind = CommandArgument::Kind;

constexpr CommandDefinition kCommands[] = {
    {
        .name = "list",
        .synopsis = "[--json]",
        .summary = "List the USB printers found (nothing is opened).",
        .help =
            "Lists every USB printer interface found, in discovery order: its device path,\n"
            "USB vendor and product id, serial number, what it is (\"printer\": one this tool\n"
            "serves; \"boot-loader\": one of them waiting for firmware; \"other-make\"), its\n"
            "state and the USB product text. A printer is reached through the kernel's USB\n"
            "printer driver, its path then its printer node (state \"node\"), or, plugged in\n"
            "without a printer node, through libusb, its path then usb:BUS-PORT (state\n"
            "\"libusb\"). The other states say what stands in the way: \"held\" (another\n"
            "program holds it through libusb, or another kernel driver holds it),\n"
            "\"no-access\" (this user may not open its USB device) and \"no-driver\"\n"
            "(neither a printer node nor a USB device node is there). Nothing is opened and\n"
            "nothing is sent.\n"
            "\n"
            "  --json   One JSON array of objects with the keys \"path\", \"vendorId\",\n"
            "           \"productId\", \"serial\", \"product\", \"kind\" and \"state\" (strings;\n"
            "           empty when unknown).\n"
            "\n"
            "Exit status 3 when no printer interface is found.\n",
        .options = {.json = true},
        .argument = {},
        .usesOnePrinter = false,
        .run = RunList,
    },
    {
        .name = "id",
        .synopsis = "[--save FILE | --save-dir DIR] [--json]",
        .summary = "Read the printer's identity text.",
        .help =
            "Reads the printer's identity (serial number, model code, MAC address, firmware\n"
            "and engine versions, build, memory size, print name) with the same requests as\n"
            "the window's Get Printer ID, and prints the identity text (Base64) on stdout:\n"
            "the text the support desk asks for.\n"
            "\n"
            "  --save FILE     Also write the identity text to FILE, as Save ID to File does.\n"
            "  --save-dir DIR  Also write it into DIR as KorvexID_<serial>.txt; a missing DIR\n"
            "                  is made, for this user only, inside a folder of the user's.\n"
            "  --json          Print one JSON object instead: \"identity\" (the text) and the\n"
            "                  fields it holds: \"serialNumber\", \"modelCode\", \"macAddress\",\n"
            "                  \"firmwareVersion\", \"engineVersion\", \"build\", \"memorySize\",\n"
            "                  \"printName\"; then the printer's \"path\" (as list --json gives\n"
            "                  it) and \"usbSerial\", its USB serial number.\n"
            "\n"
            "A printer in boot-loader mode has no identity to give (exit status 7).\n",
        .options = {.json = true, .save = true},
        .argument = {},
        .usesOnePrinter = true,
        .run = RunIdentity,
    },
    {
        .name = "inventory",
        .synopsis = "[--json]",
        .summary = "Read every printer found at once: which has which firmware.",
        .help =
            "Lists every USB printer interface found, as list does, and reads each printer of\n"
            "ours at once, each on its own, with the requests of id: its device path, USB\n"
            "serial number, the serial number in its identity, model code, firmware and\n"
            "engine versions, kind, state and print name. A printer in boot-loader mode and\n"
            "one of another make are listed with what list knows, and not opened. A printer\n"
            "that could not be read is listed as \"failed\", its reason on stderr. With\n"
            "--printer, given once or more, only the printers named.\n"
            "\n"
            "  --json   One JSON array of objects with the keys \"path\", \"usbSerial\",\n"
            "           \"vendorId\", \"productId\", \"product\", \"kind\", \"state\" (as list\n"
            "           --json), \"serialNumber\", \"modelCode\", \"printName\",\n"
            "           \"firmwareVersion\", \"engineVersion\" (as id --json), \"outcome\"\n"
            "           (\"read\", \"failed\" or \"listed\"), \"exitStatus\" and \"reason\".\n"
            "\n"
            "Exit status 0 when every printer of ours was read; otherwise the status of the\n"
            "first that failed, in the order listed. 3 when no printer interface is found.\n",
        .options = {.json = true, .severalPrinters = true},
        .argument = {},
        .usesOnePrinter = false,
        .run = RunInventory,
    },
    {
        .name = "inspect",
        .synopsis = "FILE [--json]",
        .summary = "Look at a firmware file before an upgrade (no printer).",
        .help =
            "Looks at FILE as the upgrade would and prints what it finds, one \"Name: value\"\n"
            "line each: the file, its kind and why (\"packed\": named .fwr and starts with\n"
            "\"$FWR\", extracted before it is sent; \"raw\": sent as it is, either not named\n"
            ".fwr or named .fwr without the mark), its size and SHA-256. A packed file is\n"
            "inflated whole, its check value included: the size and SHA-256 of the image as\n"
            "the printer receives it, and the trailer (\"$PSN\" and what follows); a damaged\n"
            "one says what is wrong. Warnings name a raw image under a .fwr name, an empty\n"
            "file, and a file that is plainly not firmware: a web page, other text, an\n"
            "archive, a compressed file, a PDF document or a picture. No printer is opened.\n"
            "\n"
            "  --json   One JSON object instead: \"file\", \"fileBytes\", \"sha256\", \"kind\"\n"
            "           (\"packed\" or \"raw\"), \"kindReason\", \"imageBytes\", \"imageSha256\",\n"
            "           \"trailer\", \"damage\", \"notFirmware\" (what the file looks like\n"
            "           instead, such as \"a web page (HTML)\"), \"warnings\" (an array),\n"
            "           \"error\" (why the file cannot be read) and \"exitStatus\"; empty\n"
            "           strings and zeros for what the file has not.\n"
            "\n"
            "Exit status 0 when the upgrade would send the file as it is meant to be sent; 6\n"
            "for a damaged packed file, an empty file, one that is plainly not firmware, or\n"
            "one that cannot be read.\n",
        .options = {.json = true},
        .argument = {.kind = Kind::FirmwareFile, .missing = "a firmware file"},
        .usesOnePrinter = false,
        .run = [](const CommandLine& line, const PrinterContext&) { return RunInspect(line); },
    },
    {
        .name = "upgrade",
        .synopsis =
            "FILE [--wait[=SECONDS]] [--unless-version VERSION] [--all] [--yes] [--force] [--json]",
        .summary = "Send a firmware file (.fwr or raw image).",
        .help = "Sends the firmware in FILE to the printer in 2048-byte blocks, as the window's\n"
                "Upgrade Firmware does. A packed \".fwr\" file (one that starts with \"$FWR\") is\n"
                "extracted first; one whose packed stream is damaged or that does not extract\n"
                "ends with exit status 6 and nothing is sent. Any other file is sent as it is,\n"
                "also a file named \".fwr\" without the \"$FWR\" mark: a warning line says so\n"
                "before it is sent as a raw image. An empty file is refused and nothing is sent,\n"
                "and so is a file that is plainly not firmware (a web page, other text, an\n"
                "archive, a compressed file, a PDF document or a picture; exit status 6, see\n"
                "\"korvex-firmware help inspect\"). The log names the file with its size and\n"
                "SHA-256 before anything is sent, to compare with the checksum the support desk\n"
                "gives. Warnings are shown with -q too, on stderr.\n"
                "\n"
                "Some models ask for a confirmation on their panel (\"Please, confirm firmware\n"
                "upgrade!\"): press the button when the display asks; the transfer does not wait\n"
                "for it. A printer in boot-loader mode takes the upgrade too.\n"
                "\n"
                "The progress goes to stderr: on a terminal one line redrawn in place, otherwise\n"
                "one line per 10 %. Once all bytes are sent the printer writes its flash memory\n"
                "and restarts by itself: do not switch it off meanwhile. A transfer that stops\n"
                "half-way (cable, power, Ctrl+C) says how many bytes were sent; start the\n"
                "upgrade again with the same file. Each transfer, however it ends, is recorded\n"
                "in the upgrade history (see \"korvex-firmware help history\").\n"
                "\n"
                "  --wait[=SECONDS]  After the transfer, wait (default 300 s) for the printer to\n"
                "                    restart, then read its firmware version and print\n"
                "                    \"Firmware before: X\" and \"Firmware now: Y\" on stdout. A\n"
                "                    printer that does not come back, comes back in boot-loader\n"
                "                    mode or with the old version fails with exit status 9.\n"
                "  --unless-version VERSION\n"
                "                    Read the printer's firmware version first, and send\n"
                "                    nothing to a printer that already reports VERSION (the\n"
                "                    outcome \"already current\", exit status 0): an upgrade\n"
                "                    that a script may run again.\n"
                "  --all             Send to every printer of ours found, all at once. --printer\n"
                "                    given several times sends to each printer named.\n"
                "  --yes, -y         Send without asking. On a terminal (standard input and\n"
                "                    standard error) the upgrade first shows each printer (path,\n"
                "                    serial, model, firmware) and the file (name, size, SHA-256)\n"
                "                    and asks \"Send it? [y/N]\"; anything but yes sends nothing\n"
                "                    (exit status 1). Scripts and pipes are never asked.\n"
                "  --force           Send a file that is plainly not firmware all the same,\n"
                "                    after its warning.\n"
                "  --json            Print one JSON document at the end instead of the summary.\n"
                "\n"
                "With several printers the file is prepared once and each printer is upgraded on\n"
                "its own, with its own progress row on a terminal (each line prefixed with its\n"
                "printer elsewhere), its own --wait and history record; a printer that fails\n"
                "stops none of the others. A summary table on stdout ends the run: PRINTER,\n"
                "SERIAL, BEFORE, AFTER, BYTES and OUTCOME (\"verified\", \"completed\",\n"
                "\"not-verified\", \"failed\", \"stopped\", \"already current\" or \"not-sent\").\n"
                "--json prints instead one object: \"file\", \"exitStatus\", \"reason\" and\n"
                "\"printers\", an array of objects with \"path\", \"usbSerial\",\n"
                "\"firmwareBefore\", \"firmwareAfter\", \"sentBytes\", \"imageBytes\",\n"
                "\"outcome\", \"exitStatus\" and \"reason\". The exit status is 0 only when every\n"
                "printer succeeded, otherwise that of the first that failed, in printer order.\n",
        .options = {.json = true,
                    .wait = true,
                    .severalPrinters = true,
                    .all = true,
                    .unlessVersion = true,
                    .yes = true,
                    .force = true},
        .argument = {.kind = Kind::FirmwareFile, .missing = "a firmware file"},
        .usesOnePrinter = true,
        .run = RunUpgrade,
    },
    {
        .name = "set-language",
        .synopsis = "N [--json]",
        .summary = "Set the panel language code (0-9).",
        .help = "Sets the printer's panel language code to N (0 to 9; 2 is English, 9 Russian),\n"
                "as the window's Set Language Code does.\n"
                "\n"
                "  --json   Print one JSON object: \"command\", \"request\" (what was sent: the\n"
                "           setting and its value) and \"reply\" (empty: the printer answers this\n"
                "           one with no text).\n",
        .options = {.json = true},
        .argument = {.kind = Kind::Number, .missing = "a language code", .low = 0, .high = 9},
        .usesOnePrinter = true,
        .run = RunSetLanguage,
    },
    {
        .name = "print-page",
        .synopsis = "N [--json]",
        .summary = "Print internal page N (0-9).",
        .help =
            "Has the printer print its internal page N (0 to 9), as the window's Print\n"
            "Internal Page does. The printer sends no answer to this request.\n"
            "\n"
            "  --json   Print one JSON object: \"command\", \"request\" (the page) and \"reply\"\n"
            "           (always empty).\n",
        .options = {.json = true},
        .argument = {.kind = Kind::Number, .missing = "a page number", .low = 0, .high = 9},
        .usesOnePrinter = true,
        .run = RunPrintPage,
    },
    {
        .name = "set-sleep",
        .synopsis = "MINUTES [--json]",
        .summary = "Set the sleep time (0-255 minutes).",
        .help = "Sets the printer's sleep time to MINUTES (0 to 255), as the window's Set Sleep\n"
                "Time does, and prints the printer's reply (\"Set Sleep Time: \" and the reply in\n"
                "hexadecimal) on stdout.\n"
                "\n"
                "  --json   Print one JSON object instead: \"command\", \"request\" (the minutes\n"
                "           sent) and \"reply\" (the printer's reply in hexadecimal).\n",
        .options = {.json = true},
        // The request carries the minutes in one byte.
        .argument =
            {.kind = Kind::Number, .missing = "the sleep time in minutes", .low = 0, .high = 255},
        .usesOnePrinter = true,
        .run = RunSetSleep,
    },
    {
        .name = "history",
        .synopsis = "[--json]",
        .summary = "Show the upgrades recorded on this computer.",
        .help =
            "Shows every firmware upgrade that korvex-firmware and the window started on this\n"
            "computer for this user, oldest first: when it ended, the program, the printer\n"
            "(its USB serial number, or its path without one), the outcome, the bytes the\n"
            "printer took of the image, the firmware versions upgrade --wait read before and\n"
            "after, and the file. The outcome is \"completed\", \"failed\" (the printer\n"
            "stopped taking data or went away), \"stopped\" (the program was closed or ended),\n"
            "\"verified\" or \"not-verified\" (the window, upgrade --wait). The history is in\n"
            "$XDG_STATE_HOME/korvex-firmware/upgrades.jsonl (~/.local/state without\n"
            "XDG_STATE_HOME), one JSON object per line. No printer is opened. With --printer\n"
            "PATH|SERIAL only the upgrades of that printer: its USB serial number, its device\n"
            "path or its node.\n"
            "\n"
            "  --json   One JSON array of the records, each with the keys \"time\", \"program\",\n"
            "           \"programVersion\", \"printerPath\", \"usbSerial\", \"printName\",\n"
            "           \"firmwareBefore\", \"firmwareAfter\", \"file\", \"sha256\", \"outcome\"\n"
            "           (strings; empty when unknown), \"fileBytes\", \"imageBytes\" and\n"
            "           \"sentBytes\" (numbers).\n"
            "\n"
            "An empty or missing history says so (exit status 0); a history that cannot be\n"
            "read ends with exit status 1.\n",
        .options = {.json = true},
        .argument = {},
        .usesOnePrinter = false,
        .run = [](const CommandLine& line, const PrinterContext&) { return RunHistory(line); },
    },
    {
        .name = "redact",
        .synopsis = "FILE [--json]",
        .summary = "Replace serial numbers and MAC addresses in a recording.",
        .help =
            "Makes a printer recording (see --record) fit to share: replaces in FILE every\n"
            "USB serial number it names and every MAC address in it, in the header, the\n"
            "printers found, the requests and the answers. Each one gets one stand-in of\n"
            "the same length wherever it stands (\"SN0001\", \"02:00:00:00:00:01\"), so the\n"
            "recording still replays. The identity text of a replay then holds the\n"
            "stand-ins. FILE is replaced whole; the line on stderr says how many of each\n"
            "were replaced. No printer is opened.\n"
            "\n"
            "A file that is no printer recording, or cannot be read or written, ends with\n"
            "exit status 1.\n"
            "\n"
            "  --json   Print one JSON object: \"file\", \"serialNumbers\" and \"macAddresses\"\n"
            "           (how many of each were replaced).\n",
        .options = {.json = true},
        .argument = {.kind = Kind::Recording, .missing = "a recording"},
        .usesOnePrinter = false,
        .run = [](const CommandLine& line, const PrinterContext&) { return RunRedact(line); },
    },
    {
        .name = "help",
        .synopsis = "[COMMAND] [--json]",
        .summary = "Show this help, or a command's help.",
        .help = "Shows the program's help, or the help of COMMAND.\n"
                "\n"
                "  --json   Print one JSON object: \"help\", the text.\n",
        .options = {.json = true},
        .argument = {.kind = Kind::HelpCommand},
        .usesOnePrinter = false,
        .run = [](const CommandLine& line, const PrinterContext&) { return RunHelp(line); },
    },
};

}  // namespace

// A view, not a copy: the span points straight at the table's static storage, so a caller may keep
// it or take addresses of its entries for as long as the program runs. The elements are const, so
// no caller can alter a command for the others. An entry can be compared by address with what
// FindCommand returns, since both refer to the same array.
std::span<const CommandDefinition> Commands() {
    // The span takes its length from the array's type, and the array takes its own from the
    // initializer. A new entry therefore shows up here and in FindCommand without a count to
    // update.
    return kCommands;
}

// Used for two different words: the command itself in the parser's TakeWord, and the topic after
// "help" in TakeHelpTopic. The entry for "help" is found like the others, so "help help" is a
// valid request. The pointer belongs to the table and must not be freed. Names have to be unique,
// because the search stops at the first match and a second entry of the same name could never be
// reached.
const CommandDefinition* FindCommand(QStringView name) {
    // The loop variable has to be a reference. With a copy, the address returned below would point
    // to a local object that no longer exists after the return. A plain scan is enough, as a
    // command line needs at most two lookups in a table of nine entries.
    for (const CommandDefinition& command : kCommands) {
        // The whole name has to match, with upper and lower case kept apart: neither "List" nor
        // "print" finds anything, although "list" and "print-page" exist. QLatin1String wraps the
        // table's text without converting or copying it, which suits names in plain ASCII; a name
        // with other characters would be read as Latin-1 here and might not match what was typed.
        if (name == QLatin1String(command.name))
            return &command;
    }
    // Also the answer for an empty name, since no entry has one. The caller has to test for it
    // before reading any field. The parser turns it into an "unknown command" error, and for the
    // help topic it leaves the empty name out of the lookup, because there it stands for the whole
    // program.
    return nullptr;
}
