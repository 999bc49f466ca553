#pragma once

#include <QString>

// Why a call on the printer failed, as one value: its kind, the system's error number for it
// (errno; libusb's codes arrive turned into the nearest one) and the technician's line. Every
// failure of a connection or of an exchange is made by FailureOf, so the window's lines, the
// command line's messages and its exit status all read the same value.
enum class FailureKind {
    None,       // nothing failed
    NotFound,   // no printer, none that is the chosen one, or its node went away
    NoNode,     // plugged in without a printer node, and nothing holds it: no printer driver
    OtherMake,  // the printer found is not one of ours
    NoAccess,   // this user may not open the device
    Busy,       // another program holds the printer
    Silent,     // the printer did not answer, or take data, within the wait
    Stopped,    // the program was asked to stop while it waited for the printer
    Gone,       // the printer went away during the exchange (unplugged)
    Failed,     // any other reason the system gave
};

struct PrinterFailure {
    FailureKind kind = FailureKind::None;
    int code = 0;
    QString text;

    explicit operator bool() const { return kind != FailureKind::None; }
};

// Where the failure happened: opening tells a printer that is not there (ENOENT, ENODEV) from
// one that went away during an exchange.
enum class FailureStage { Opening, Exchange };

// The one place where an error number becomes a failure: the kind follows from `code` and
// `stage` (a "usb:" printer without a node reports ENODEV when no driver gives it one).
PrinterFailure FailureOf(int code, const QString& text, FailureStage stage, bool nodeless = false);

// A failure that has no error number of its own (no printer found, another make).
PrinterFailure FailureOf(FailureKind kind, const QString& text);
