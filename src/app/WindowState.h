#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// What the window remembers between its commands.

// Firmware path from the command line or a drop, used by the next upgrade only.
extern QString PendingFileName;
// Serial number read by the last Get Printer ID that got that far, untrimmed: the name the
// identity file is offered under.
extern QByteArray PrinterSerial;
// The printer the window's commands work with: a device node, a device path or a USB serial
// number from --printer (fixed for the run), or the one the technician chose among several of
// ours (kept while the same printers are plugged in). Empty: the first of ours found.
extern QByteArray ChosenPrinter;
// --printer was given: the window never asks.
extern bool PrinterFixed;
// The device paths of our printers when the technician chose: another set asks again.
extern QList<QByteArray> ChosenAmong;
