#pragma once

#include <QByteArray>
#include <functional>
#include <optional>

#include "identity/IdentityText.h"
#include "usb/PrinterLink.h"

// Reads the identity fields from the printer on `link` one after another, logging what the
// technician follows along and reporting progress after each step (15, 30, 45, 60, 70, 80, 90),
// with the printer queries' fallbacks and defaults. Hands the serial number over as soon as it has
// been read in full and returns the identity text, not yet encoded. A model value that does not
// convert ends the collection with a CommandError. A printer that goes away during the collection
// (unplugged: the device reports it gone, as opposed to a printer that merely sends nothing) ends
// it after the step it happened in, with kPrinterDisconnectedLine in the log and no identity text
// (nullopt); the serial number has then been handed over only if it had been read in full. A
// printer that sends nothing at all to one query within the read wait, or does not take one within
// the write wait, ends it at that query the same way, with kPrinterSilentLine: silence is no empty
// answer (an answer that came empty still takes the fallbacks and defaults).
struct IdentityWatch {
    // After each step, with the share of the collection done.
    std::function<void(int percent)> progress;
    // Once, with the serial number, untrimmed, when it has been read.
    std::function<void(const QByteArray& serial)> serialRead;
};
std::optional<QByteArray> CollectIdentityText(PrinterLink& link, const IdentityWatch& watch);

// The same collection, with the fields the text was built of (defaults applied, untrimmed), and
// why there is none.
struct IdentityReadout {
    IdentityFields fields;
    QByteArray text;  // not yet encoded
};
enum class IdentityMiss { None, Disconnected, Silent };
std::optional<IdentityReadout> CollectIdentity(PrinterLink& link, const IdentityWatch& watch,
                                               IdentityMiss* miss = nullptr);

inline constexpr char kPrinterDisconnectedLine[] =
    "The printer was disconnected: the identity was not read.";
inline constexpr char kPrinterSilentLine[] =
    "The printer did not answer: the identity was not read.";
