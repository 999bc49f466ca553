// Feeds arbitrary bytes to the upgrade history's reader, as the bytes of a history file, and
// shows what it read as `history` does: the table and the JSON. Besides crashes and undefined
// behaviour (a byte count on its way to an integer), it stops on a broken promise of the reader
// or the table.

#include <QJsonArray>
#include <QJsonDocument>

#include "BrokenPromise.h"
#include "core/VisibleText.h"
#include "firmware/UpgradeHistory.h"
#include "firmware/UpgradeHistoryTable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));
    const UpgradeHistory history = ParseUpgradeHistory(text);
    const qsizetype lines = text.count('\n') + 1;
    Expect(history.records.size() + history.unreadableLines.size() <= lines,
           "at most one record or unreadable line per line");
    qsizetype previous = 0;
    for (const qsizetype number : history.unreadableLines) {
        Expect(number > previous && number <= lines, "unreadable lines named in order, by line");
        previous = number;
    }

    const QStringList table = UpgradeHistoryTable(history.records);
    Expect(table.size() == history.records.size() + 1, "a header and one row per record");
    for (const QString& row : table) {
        Expect(VisibleText(row) == row, "no row holds a character that reorders or breaks it");
        Expect(row.size() >= table.first().indexOf(QStringLiteral("FILE")),
               "every row reaches the file's column");
    }

    QJsonArray array;
    for (const QJsonObject& record : history.records) array.append(record);
    Expect(!QJsonDocument(array).toJson(QJsonDocument::Indented).isEmpty(),
           "JSON for every history");
    return 0;
}
