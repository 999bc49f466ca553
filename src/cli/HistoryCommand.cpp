// history: the upgrades both programs recorded on this computer, oldest first, as a table or as
// JSON. Touches no printer.

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include "cli/Commands.h"
#include "cli/Console.h"
#include "cli/ExitCodes.h"
#include "core/VisibleText.h"
#include "firmware/UpgradeHistory.h"

namespace {

QString Cell(const QJsonObject& record, const char* key) {
    const QJsonValue value = record.value(QLatin1String(key));
    const QString text =
        value.isDouble() ? QString::number(qint64(value.toDouble())) : value.toString();
    return text.isEmpty() ? QStringLiteral("-") : text;
}

// The versions --wait read, "V2.0.17 -> V2.0.18"; "-" when neither was read.
QString FirmwareCell(const QJsonObject& record) {
    const QString before = record.value(QLatin1String("firmwareBefore")).toString();
    const QString after = record.value(QLatin1String("firmwareAfter")).toString();
    if (before.isEmpty() && after.isEmpty())
        return QStringLiteral("-");
    return (before.isEmpty() ? QStringLiteral("?") : before) + QStringLiteral(" -> ") +
           (after.isEmpty() ? QStringLiteral("?") : after);
}

// One row per upgrade under a header, columns as wide as their widest entry; the file's name,
// which may hold blanks, last. The texts come from a file and from printers: control characters
// in them are shown escaped, so that no record can forge a row or drive the terminal.
void PrintTable(const QList<QJsonObject>& records) {
    QList<QStringList> rows{{QStringLiteral("TIME"), QStringLiteral("PROGRAM"),
                             QStringLiteral("PRINTER"), QStringLiteral("OUTCOME"),
                             QStringLiteral("SENT"), QStringLiteral("FIRMWARE"),
                             QStringLiteral("FILE")}};
    for (const QJsonObject& record : records) {
        // The printer by its serial number, by which --printer finds it again; by its path when
        // it has none.
        QString printer = Cell(record, "usbSerial");
        if (printer == QStringLiteral("-"))
            printer = Cell(record, "printerPath");
        const QString file = Cell(record, "file");
        QStringList row{Cell(record, "time"),
                        Cell(record, "program"),
                        printer,
                        Cell(record, "outcome"),
                        Cell(record, "sentBytes") + u'/' + Cell(record, "imageBytes"),
                        FirmwareCell(record),
                        file == QStringLiteral("-") ? file : QFileInfo(file).fileName()};
        for (QString& cell : row) cell = VisibleText(cell);
        rows.append(row);
    }
    QList<qsizetype> widths(rows.first().size() - 1, 0);
    for (const QStringList& row : rows) {
        for (qsizetype column = 0; column < widths.size(); ++column)
            widths[column] = std::max(widths[column], row[column].size());
    }
    for (const QStringList& row : rows) {
        QString text;
        for (qsizetype column = 0; column < widths.size(); ++column)
            text += row[column].leftJustified(widths[column]) + QStringLiteral("  ");
        PrintResult(text + row.last());
    }
}

}  // namespace

int RunHistory(const CommandLine& line) {
    const QString path = UpgradeHistoryPath();
    const std::optional<UpgradeHistory> history = ReadUpgradeHistory();
    const QList<QJsonObject> records = history ? history->records : QList<QJsonObject>{};
    if (history && !history->unreadableLines.isEmpty()) {
        QStringList numbers;
        for (const qsizetype number : history->unreadableLines)
            numbers.append(QString::number(number));
        PrintNote(QStringLiteral("%1 %2 of %3 %4 no upgrade record and %5 left out.")
                      .arg(numbers.size() == 1 ? QStringLiteral("line") : QStringLiteral("lines"),
                           numbers.join(QStringLiteral(", ")), VisibleText(path),
                           numbers.size() == 1 ? QStringLiteral("holds") : QStringLiteral("hold"),
                           numbers.size() == 1 ? QStringLiteral("is") : QStringLiteral("are")));
    }
    if (line.json) {
        QJsonArray array;
        for (const QJsonObject& record : records) array.append(record);
        PrintResult(records.isEmpty()
                        ? QStringLiteral("[]")
                        : QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented))
                              .trimmed());
    } else if (records.isEmpty()) {
        PrintResult(QStringLiteral("No upgrade has been recorded in %1.").arg(VisibleText(path)));
    } else {
        PrintTable(records);
    }
    return kExitSuccess;
}
