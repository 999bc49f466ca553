// inventory: every printer found, ours read at once with id's requests, each on its own thread:
// which printer has which firmware, in one command.

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <vector>

#include "cli/Commands.h"
#include "cli/Console.h"
#include "cli/ExitCodes.h"
#include "cli/PrinterRoster.h"
#include "cli/PrinterThreads.h"
#include "cli/TextTable.h"
#include "core/Conversions.h"
#include "core/VisibleText.h"
#include "identity/IdentityCollection.h"
#include "usb/DeviceIo.h"
#include "usb/PrinterSession.h"

namespace {

// One printer's line of the inventory.
struct InventoryRow {
    RosterEntry entry;
    // "read", "failed", or for a boot-loader or a printer of another make, which have no
    // identity to give, "listed".
    QString outcome = QStringLiteral("listed");
    IdentityFields fields;
    int status = kExitSuccess;
    QString reason;

    void Fail(int code, const QString& why) {
        outcome = QStringLiteral("failed");
        status = code;
        reason = why;
    }
};

// Reads one printer of ours as id reads it.
void ReadOne(const PrinterContext& program, InventoryRow& row) {
    if (row.entry.failure)
        return row.Fail(ConnectFailureCode(row.entry.failure), row.entry.failure.text);
    if (PrinterKind(row.entry.printer) != QStringLiteral("printer"))
        return;
    const PrinterContext context = PrinterContextFor(program, row.entry.Label());
    PrinterSession session(context, row.entry.printer.path);
    if (!session.Open())
        return row.Fail(ConnectFailureCode(session.Failure()), session.Failure().text);
    IdentityMiss miss = IdentityMiss::None;
    const std::optional<IdentityReadout> readout = CollectIdentity(session.Link(), {}, &miss);
    const QString waited = session.Link().Failure().text;
    session.Close();
    if (miss == IdentityMiss::Silent) {
        return row.Fail(kExitNoAnswer,
                        QStringLiteral("the printer did not answer: the identity was not read (%1)")
                            .arg(waited));
    }
    if (!readout)
        return row.Fail(kExitNoAnswer, QString::fromLatin1(kPrinterDisconnectedLine));
    row.outcome = QStringLiteral("read");
    row.fields = readout->fields;
}

QString Text(const QByteArray& value) {
    return QString::fromLatin1(TrimControl(value));
}

QJsonObject JsonOf(const InventoryRow& row) {
    const UsbPrinterInfo& printer = row.entry.printer;
    const bool found = !row.entry.failure;
    return QJsonObject{
        {QStringLiteral("path"), row.entry.Label()},
        {QStringLiteral("usbSerial"), QString::fromUtf8(printer.serial)},
        {QStringLiteral("vendorId"), QString::fromLatin1(printer.vendorId)},
        {QStringLiteral("productId"), QString::fromLatin1(printer.productId)},
        {QStringLiteral("product"), QString::fromUtf8(printer.product)},
        {QStringLiteral("kind"), found ? PrinterKind(printer) : QString()},
        {QStringLiteral("state"), found ? StateName(printer.state) : QString()},
        {QStringLiteral("serialNumber"), Text(row.fields.serialNumber)},
        {QStringLiteral("modelCode"), Text(row.fields.modelCode)},
        {QStringLiteral("printName"), QString::fromLatin1(row.fields.printName)},
        {QStringLiteral("firmwareVersion"), Text(row.fields.firmwareVersion)},
        {QStringLiteral("engineVersion"), QString::fromLatin1(row.fields.engineVersion)},
        {QStringLiteral("outcome"), row.outcome},
        {QStringLiteral("exitStatus"), row.status},
        {QStringLiteral("reason"), row.reason},
    };
}

// The printer's texts are its own: control characters in them are shown escaped. The print name,
// which may hold blanks, last.
void PrintInventoryTable(const std::vector<InventoryRow>& rows) {
    QList<QStringList> table{
        {QStringLiteral("PATH"), QStringLiteral("USB-SERIAL"), QStringLiteral("SERIAL"),
         QStringLiteral("MODEL"), QStringLiteral("FIRMWARE"), QStringLiteral("ENGINE"),
         QStringLiteral("KIND"), QStringLiteral("STATE"), QStringLiteral("PRINT-NAME")}};
    const auto dash = [](const QString& text) {
        return text.trimmed().isEmpty() ? QStringLiteral("-") : VisibleText(text);
    };
    for (const InventoryRow& row : rows) {
        const UsbPrinterInfo& printer = row.entry.printer;
        const bool found = !row.entry.failure;
        table.append(
            {VisibleText(row.entry.Label()), dash(QString::fromUtf8(printer.serial)),
             dash(Text(row.fields.serialNumber)), dash(Text(row.fields.modelCode)),
             dash(Text(row.fields.firmwareVersion)),
             dash(QString::fromLatin1(row.fields.engineVersion)),
             found ? PrinterKind(printer) : QStringLiteral("-"),
             row.outcome == QStringLiteral("listed") ? StateName(printer.state) : row.outcome,
             dash(QString::fromLatin1(row.fields.printName))});
    }
    PrintTable(table);
}

}  // namespace

int RunInventory(const CommandLine& line, const PrinterContext& printers) {
    const PrinterRoster roster = ChooseRoster(printers, line.printers, false);
    std::vector<InventoryRow> rows;
    for (const RosterEntry& entry : roster.entries) {
        rows.emplace_back();
        rows.back().entry = entry;
    }
    RunOnEach(qsizetype(rows.size()), [&](qsizetype index) {
        InventoryRow& row = rows[size_t(index)];
        try {
            ReadOne(printers, row);
        } catch (...) {
            const CaughtFailure failure = CurrentFailure();
            row.Fail(failure.status, failure.reason);
        }
    });

    int status = kExitSuccess;
    for (const InventoryRow& row : rows) {
        if (row.status == kExitSuccess)
            continue;
        PrintError(QStringLiteral("%1: %2").arg(row.entry.Label(), row.reason));
        if (status == kExitSuccess)
            status = row.status;
    }
    if (line.json) {
        QJsonArray array;
        for (const InventoryRow& row : rows) array.append(JsonOf(row));
        PrintJson(array);
    } else if (!rows.empty()) {
        PrintInventoryTable(rows);
    }
    if (roster.noneFound && line.printers.isEmpty()) {
        PrintError(QStringLiteral("no USB printer found"));
        return kExitNoPrinter;
    }
    return status;
}
