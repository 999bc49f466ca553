#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include "usb/PrinterSession.h"

// Before an upgrade started by a person at a terminal: what is about to happen, and the question
// whether to go on. Scripts, pipes and --yes are never asked, so they run as they always did.

// What the question shows of one printer.
struct PlannedPrinter {
    QString path;
    QString serial;    // its USB serial number
    QString model;     // the model it reports; empty when it did not say
    QString firmware;  // the version it runs, or what stands in for one
};

// True when the upgrade is to be asked about: standard input and standard error are terminals
// and --yes was not given.
bool AsksBeforeSending(bool yes);

// Reads the printer's model and firmware version on its open session, for the question. A
// printer that does not say is shown so; nothing here fails the upgrade.
PlannedPrinter PlanOf(PrinterSession& printer);

// Shows each printer and the file (name, size, SHA-256) on stderr and asks "Send it? [y/N]";
// true only for a yes. A stop signal, the end of input or anything else is a no.
bool ConfirmSending(const QList<PlannedPrinter>& printers, const QString& file, qint64 fileBytes,
                    const QByteArray& sha256);
