#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include "usb/PrinterLink.h"

// The upgrade history: every firmware transfer either program starts leaves one line of JSON in
// a file of this user's, so that a technician can tell later which firmware went to which
// printer, when, and how it ended. The file is
//
//   $XDG_STATE_HOME/korvex-firmware/upgrades.jsonl
//
// (~/.local/state/korvex-firmware/upgrades.jsonl when XDG_STATE_HOME is unset or not an absolute
// path), oldest line first. Each line is appended whole in one write under the file's lock, so two
// programs upgrading at the same time never mix their lines, and an append that fails half-way
// (a full disk) takes its part back; the folder and the file are made readable by their owner
// only, and a symbolic link in place of the file is never written through.

// How an upgrade ended, as one word in its record.
enum class UpgradeOutcome {
    Completed,    // the printer took the whole image
    Failed,       // the printer stopped taking data, or went away
    Stopped,      // the program was closed or ended (a signal) during the transfer
    Verified,     // followed through its restart (the window, upgrade --wait): the printer came
                  // back with another firmware version
    NotVerified,  // followed through its restart: the printer did not come back in time, came
                  // back in boot-loader mode or with the old version, or the wait was ended
};

// "completed", "failed", "stopped", "verified", "not-verified".
QString OutcomeWord(UpgradeOutcome outcome);

// One upgrade as its line records it. Text that is not known is empty.
struct UpgradeRecord {
    QDateTime time;  // when the attempt ended
    QString program;
    QString programVersion;
    QString printerPath;  // the device path, as the event log names the printer
    QString usbSerial;
    QString printName;       // as the printer gave it for the upgrade prompt
    QString firmwareBefore;  // read before the transfer, when the restart is followed
    QString firmwareAfter;   // read once the printer was back
    QString file;            // the firmware file's absolute path
    qint64 fileBytes = 0;
    QString sha256;         // of the file as loaded, lower-case hexadecimal
    qint64 imageBytes = 0;  // the image sent: the file itself, or what a ".fwr" file held
    qint64 sentBytes = 0;   // what the printer took of it
    UpgradeOutcome outcome = UpgradeOutcome::Failed;
    // What the upgrade went to: a virtual printer's (the demo printer's) is marked in its line, a
    // replay's is not recorded at all, as no printer took it.
    PrinterWay printerWay = PrinterWay::Machine;
};

// The folder the history is kept in, and the history file.
QString UpgradeHistoryFolder();
QString UpgradeHistoryPath();

// The record as one line of JSON with its line feed; the keys in the order of UpgradeRecord, the
// time in ISO 8601 with its offset from UTC ("2026-03-02T14:05:09+01:00"). A virtual printer's
// record has "demo":true after "usbSerial"; other records have no such key, as lines written
// before it was known have none.
QByteArray UpgradeRecordLine(const UpgradeRecord& record);

// Appends the record to the history, making its folder when missing. A history that cannot be
// written costs one line, "The upgrade history could not be written to PATH: REASON.", said
// through `say` (none: only the result tells), and never the upgrade: false then. A replay's
// record is not written (true): the history holds upgrades that reached a printer.
bool AppendUpgradeRecord(const UpgradeRecord& record,
                         const std::function<void(const QString& line)>& say = {});

// Makes the history's folder, readable by its owner only, when it is missing; its path. Throws
// CommandError naming the folder and the reason when it cannot be made.
QString MakeUpgradeHistoryFolder();

// The history as read from its file: the records, oldest first, and the numbers (from 1) of the
// lines that hold no record (a line cut short by a full disk).
struct UpgradeHistory {
    QList<QJsonObject> records;
    QList<qsizetype> unreadableLines;
};

// The history in the bytes of a history file: each line that is a JSON object a record, each
// other line that is not blank an unreadable one.
UpgradeHistory ParseUpgradeHistory(const QByteArray& text);

// Reads the history; nothing when there is no history file yet. Throws CommandError naming the
// file and the reason when it cannot be read (a symbolic link or anything but a regular file
// there is not read).
std::optional<UpgradeHistory> ReadUpgradeHistory();

// "2026-03-02T14:05:09+01:00": the local time with its offset from UTC, "+00:00" included (Qt
// writes UTC as "Z"), so that records from machines in other zones sort and compare by eye. The
// records' "time".
QString TimeWithOffset(const QDateTime& time);
