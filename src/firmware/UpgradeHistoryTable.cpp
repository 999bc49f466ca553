#include "firmware/UpgradeHistoryTable.h"

#include <QFileInfo>
#include <QJsonValue>
#include <algorithm>

#include "core/VisibleText.h"

namespace {

const QString kMissing = QStringLiteral("-");
const QString kDamaged = QStringLiteral("?");

QString TextCell(const QJsonObject& record, const char* key) {
    const QJsonValue value = record.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return kMissing;
    if (!value.isString())
        return kDamaged;
    return value.toString().isEmpty() ? kMissing : value.toString();
}

// A byte count as the program wrote it: a whole number from 0 in 64-bit range. Anything else is
// no count: a number out of range would turn into nonsense on its way to an integer, and a
// fraction or a negative count cannot be one.
QString CountCell(const QJsonObject& record, const char* key) {
    const QJsonValue value = record.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return kMissing;
    const qint64 count = value.toInteger(-1);
    return count < 0 ? kDamaged : QString::number(count);
}

// The versions --wait read, "V2.0.17 -> V2.0.18"; "-" when neither was read.
QString FirmwareCell(const QJsonObject& record) {
    const QString before = TextCell(record, "firmwareBefore");
    const QString after = TextCell(record, "firmwareAfter");
    if (before == kMissing && after == kMissing)
        return kMissing;
    return (before == kMissing ? kDamaged : before) + QStringLiteral(" -> ") +
           (after == kMissing ? kDamaged : after);
}

// The printer by its serial number, by which --printer finds it again; by its path when it has
// none. The demo printer's is marked.
QString PrinterCell(const QJsonObject& record) {
    QString printer = TextCell(record, "usbSerial");
    if (printer == kMissing)
        printer = TextCell(record, "printerPath");
    if (record.value(QLatin1String("demo")) == QJsonValue(true))
        printer += QStringLiteral(" (demo)");
    return printer;
}

}  // namespace

QStringList UpgradeHistoryTable(const QList<QJsonObject>& records) {
    QList<QStringList> rows{{QStringLiteral("TIME"), QStringLiteral("PROGRAM"),
                             QStringLiteral("PRINTER"), QStringLiteral("OUTCOME"),
                             QStringLiteral("SENT"), QStringLiteral("FIRMWARE"),
                             QStringLiteral("FILE")}};
    for (const QJsonObject& record : records) {
        const QString file = TextCell(record, "file");
        QStringList row{TextCell(record, "time"),
                        TextCell(record, "program"),
                        PrinterCell(record),
                        TextCell(record, "outcome"),
                        CountCell(record, "sentBytes") + u'/' + CountCell(record, "imageBytes"),
                        FirmwareCell(record),
                        file == kMissing || file == kDamaged ? file : QFileInfo(file).fileName()};
        for (QString& cell : row) cell = VisibleText(cell);
        rows.append(row);
    }
    QList<qsizetype> widths(rows.first().size() - 1, 0);
    for (const QStringList& row : rows) {
        for (qsizetype column = 0; column < widths.size(); ++column)
            widths[column] = std::max(widths[column], row[column].size());
    }
    QStringList lines;
    for (const QStringList& row : rows) {
        QString text;
        for (qsizetype column = 0; column < widths.size(); ++column)
            text += row[column].leftJustified(widths[column]) + QStringLiteral("  ");
        lines.append(text + row.last());
    }
    return lines;
}
