/*
 * Turns a recorded program run into prefixed lines of text and back, and reduces error output to
 * the parts that can be compared between runs. Text() and Parse() must agree on the prefixes.
 */
#include "RecordedRun.h"

#include <QRegularExpression>

namespace {

// A final line end adds no empty line, but empty lines in between are kept: "a\n\nb\n" gives "a",
// "" and "b". Empty text gives no lines.
QList<QByteArray> Lines(const QByteArray& text) {
    QList<QByteArray> lines = text.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

}  // namespace

QByteArray RecordedRun::Text() const {
    QByteArray text = "command: " + command.join(u' ').toUtf8() + '\n';
    text += "status: " + QByteArray::number(status) + '\n';
    for (const QByteArray& line : Lines(out)) text += "out: " + line + '\n';
    for (const QByteArray& line : Lines(err)) text += "err: " + line + '\n';
    return text;
}

// Any line without a known prefix, even an empty one, rejects the whole text. Output gets a line
// end after each line, so an output recorded as "x" comes back as "x\n".
std::optional<RecordedRun> RecordedRun::Parse(const QByteArray& text) {
    RecordedRun run;
    bool statusSeen = false;
    for (const QByteArray& line : Lines(text)) {
        if (line.startsWith("command: ")) {
            run.command = QString::fromUtf8(line.mid(9)).split(u' ', Qt::SkipEmptyParts);
        } else if (line.startsWith("status: ")) {
            // toInt() also sets the flag to false for a status that is not a number, which makes
            // the check at the end fail.
            run.status = line.mid(8).toInt(&statusSeen);
        } else if (line.startsWith("out: ")) {
            run.out += line.mid(5) + '\n';
        } else if (line.startsWith("err: ")) {
            run.err += line.mid(5) + '\n';
        } else {
            return std::nullopt;
        }
    }
    if (!statusSeen || run.command.isEmpty())
        return std::nullopt;
    return run;
}

// Drops two kinds of line and evens out times and rates: "[10:15] : 40%, 1.5 MiB/s, 0:07 left"
// becomes "[time] : 40%".
QByteArray Comparable(const QByteArray& err) {
    static const QRegularExpression stamp(QStringLiteral("^\\[[^\\]]*\\] : "));
    static const QRegularExpression rate(
        QStringLiteral(", [0-9.]+ [KM]iB/s, [0-9]+:[0-9]{2} left"));
    QByteArray comparable;
    for (const QByteArray& line : Lines(err)) {
        if (line.startsWith("Demo printer") ||
            line.startsWith("korvex-firmware: recording the printer to "))
            continue;
        QString text = QString::fromLocal8Bit(line);
        text.replace(stamp, QStringLiteral("[time] : ")).remove(rate);
        comparable += text.toLocal8Bit() + '\n';
    }
    return comparable;
}
