// history: the upgrades both programs recorded on this computer, oldest first, as a table or as
// JSON. Touches no printer.

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

#include "cli/Commands.h"
#include "cli/Console.h"
#include "cli/ExitCodes.h"
#include "core/VisibleText.h"
#include "firmware/UpgradeHistory.h"
#include "firmware/UpgradeHistoryTable.h"

int RunHistory(const CommandLine& line) {
    const QString path = UpgradeHistoryPath();
    const std::optional<UpgradeHistory> history = ReadUpgradeHistory();
    QList<QJsonObject> records = history ? history->records : QList<QJsonObject>{};
    // --printer keeps the upgrades of that printer: by its USB serial number, its device path,
    // or its node (the path up to the USB ids).
    if (!line.printer.isEmpty()) {
        const QString chosen = QString::fromLocal8Bit(line.printer);
        records.removeIf([&chosen](const QJsonObject& record) {
            const QString path = record.value(QStringLiteral("printerPath")).toString();
            return record.value(QStringLiteral("usbSerial")).toString() != chosen &&
                   path != chosen && !path.startsWith(chosen + u'#');
        });
    }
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
        PrintJson(array);
    } else if (records.isEmpty() && !line.printer.isEmpty()) {
        PrintResult(QStringLiteral("No upgrade of %1 has been recorded in %2.")
                        .arg(VisibleText(QString::fromLocal8Bit(line.printer)), VisibleText(path)));
    } else if (records.isEmpty()) {
        PrintResult(QStringLiteral("No upgrade has been recorded in %1.").arg(VisibleText(path)));
    } else {
        for (const QString& text : UpgradeHistoryTable(records)) PrintResult(text);
    }
    return kExitSuccess;
}
