#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

// What a run of korvex-firmware gave, as a recording keeps it next to itself (NAME.expected):
//   command: id --json        the words after the program's name, without --record FILE
//   status: 0                 its exit status
//   out: ...                  each line of stdout
//   err: ...                  each line of stderr, made comparable (Comparable)
// A replay of the recording must give the same.
struct RecordedRun {
    QStringList command;
    int status = -1;
    QByteArray out;
    QByteArray err;

    QByteArray Text() const;
    static std::optional<RecordedRun> Parse(const QByteArray& text);
};

// stderr without what differs between two runs of the same steps: the log lines' time stamps,
// the transfer's rate and time left, the demo printer's own lines and the recording's note.
QByteArray Comparable(const QByteArray& err);
