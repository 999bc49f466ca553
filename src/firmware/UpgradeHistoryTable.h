#pragma once

#include <QJsonObject>
#include <QList>
#include <QStringList>

// The upgrade history as `korvex-firmware history` shows it: a header line, then one line per
// record, columns as wide as their widest entry, the file's name (which may hold blanks) last.
// The records come from a file a person or another program may have changed, their texts from
// printers: no value is
// trusted. Texts are shown through VisibleText, so that no record can forge a line, reorder one
// or drive the terminal; a byte count that is not a whole number from 0 in 64-bit range is shown
// as "?", as is a value of the wrong kind; a value missing as "-". The rest of such a record is
// still shown: it may be the one note of which firmware went to which printer.
QStringList UpgradeHistoryTable(const QList<QJsonObject>& records);
