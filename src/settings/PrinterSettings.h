#pragma once

#include <QByteArray>
#include <cstdint>

#include "usb/PrinterLink.h"

// The settings requests, each made on the open printer link given. Values travel
// in one byte: only their low 8 bits reach the printer. The texts returned are what the settings
// reply box shows.

// Sets the panel language by its index in the language list: an OID assignment.
void SetLanguageCode(PrinterLink& link, int language);

// Has the printer print one of its internal pages; no answer is read.
void PrintInternalPage(PrinterLink& link, int page);

// Sets the sleep time in minutes. "Set Sleep Time: " and the answer in hexadecimal.
QByteArray SetSleepTime(PrinterLink& link, int32_t minutes);

// Restores the factory settings at the printer's next start: an OID assignment.
void RestoreFactorySettings(PrinterLink& link);

// Clears the page counters. "Clear Page Counter: " and the answer as text.
QByteArray ClearPageCounters(PrinterLink& link);
