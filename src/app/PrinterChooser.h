#pragma once

#include <QByteArray>
#include <QList>
#include <optional>

#include "usb/Discovery.h"

class QWidget;

// Which printer a window command connects to. With --printer, that one. With one printer of
// ours plugged in (or none), nothing is asked: the first of ours. With several of ours, the first
// command asks once in a small dialog, and the choice is kept while the same printers are
// plugged in; another set asks again. Nullopt when the technician cancelled the dialog (the
// command then does nothing, with one log line saying so).
std::optional<QByteArray> WindowPrinterChoice(QWidget* parent);

// The dialog itself: one row a printer (device path, USB serial, product text, state), the first
// one chosen to begin with. The chosen printer's device path; nullopt when cancelled.
std::optional<QByteArray> AskWhichPrinter(QWidget* parent, const QList<UsbPrinterInfo>& printers);
