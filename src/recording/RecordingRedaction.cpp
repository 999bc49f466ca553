#include "recording/RecordingRedaction.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <algorithm>
#include <optional>

#include "recording/RecordingJson.h"

namespace {

constexpr qsizetype kShortestSerial = 4;

// The stand-ins, one per secret, made as the secrets are met.
class StandIns {
public:
    void AddSerial(const QByteArray& serial) {
        // A serial of a few characters would stand for bytes everywhere in the printer's
        // answers; serial numbers are longer.
        if (serial.size() < kShortestSerial || standIns_.contains(serial))
            return;
        const QByteArray number = QByteArray::number(++serials_);
        // As long as the serial itself: "SN" and the number, with zeros between.
        standIns_.insert(serial, "SN" + number.rightJustified(serial.size() - 2, '0'));
    }

    // Replaces every secret in `bytes`; MAC addresses found there become secrets too.
    QByteArray Redact(QByteArray bytes) {
        static const QRegularExpression mac(
            QStringLiteral("[0-9A-Fa-f]{2}([:-])[0-9A-Fa-f]{2}(\\1[0-9A-Fa-f]{2}){4}"));
        // Latin-1 keeps one character per byte: offsets in the text are offsets in the bytes.
        const QString text = QString::fromLatin1(bytes);
        for (auto match = mac.globalMatch(text); match.hasNext();) {
            const QByteArray found = match.next().captured().toLatin1();
            const QByteArray key = found.toUpper().replace('-', ':');
            if (!macs_.contains(key)) {
                const int number = int(macs_.size()) + 1;
                macs_.insert(key, QStringLiteral("02:00:00:00:%1:%2")
                                      .arg(number / 256, 2, 16, QLatin1Char('0'))
                                      .arg(number % 256, 2, 16, QLatin1Char('0'))
                                      .toLatin1());
            }
            QByteArray standIn = macs_.value(key);
            standIns_.insert(found, standIn.replace(':', found[2]));
        }
        for (auto it = standIns_.cbegin(); it != standIns_.cend(); ++it)
            bytes.replace(it.key(), it.value());
        return bytes;
    }

    int Serials() const { return serials_; }
    int Macs() const { return int(macs_.size()); }

private:
    QHash<QByteArray, QByteArray> standIns_;
    QHash<QByteArray, QByteArray> macs_;  // by the address in upper case with ':'
    int serials_ = 0;
};

QJsonValue Redacted(const QJsonValue& value, const QString& key, StandIns& standIns) {
    if (value.isString()) {
        // Bytes to and from the printer are hexadecimal: redacted as the bytes they are.
        if (key == QLatin1String("bytes")) {
            if (const std::optional<QByteArray> bytes = BytesOfHex(value))
                return HexOf(standIns.Redact(*bytes));
        }
        return QString::fromUtf8(standIns.Redact(value.toString().toUtf8()));
    }
    if (value.isArray()) {
        QJsonArray array;
        for (const QJsonValue item : value.toArray()) array.append(Redacted(item, key, standIns));
        return array;
    }
    if (value.isObject()) {
        QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            it.value() = Redacted(it.value(), it.key(), standIns);
        return object;
    }
    return value;
}

// The USB serial numbers the recording names, in the header and among the printers found.
void CollectSerials(const QJsonValue& value, StandIns& standIns) {
    if (value.isArray()) {
        for (const QJsonValue item : value.toArray()) CollectSerials(item, standIns);
    } else if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (it.key() == QLatin1String("serial"))
                standIns.AddSerial(it.value().toString().toUtf8());
            else
                CollectSerials(it.value(), standIns);
        }
    }
}

// The answers to the requests that name one of `queries`: the value, the last transfer read
// before the next request, without the blanks and NULs around it.
void CollectSecretAnswers(const QList<QJsonObject>& events, const QList<QByteArray>& queries,
                          StandIns& standIns) {
    bool secretAsked = false;
    QByteArray lastRead;
    const auto take = [&] {
        if (secretAsked)
            standIns.AddSerial(lastRead.replace('\0', ' ').trimmed());
        secretAsked = false;
        lastRead.clear();
    };
    for (const QJsonObject& event : events) {
        const QString name = event[QStringLiteral("event")].toString();
        const QByteArray bytes = BytesOfHex(event[QStringLiteral("bytes")]).value_or("");
        if (name == QLatin1String("write")) {
            take();
            secretAsked =
                std::any_of(queries.begin(), queries.end(),
                            [&bytes](const QByteArray& query) { return bytes.contains(query); });
        } else if (name == QLatin1String("read") && !bytes.isEmpty()) {
            lastRead = bytes;
        }
    }
    take();
}

}  // namespace

RedactedRecording RedactRecording(const QByteArray& recording,
                                  const QList<QByteArray>& secretQueries) {
    RedactedRecording result;
    struct Line {
        QByteArray text;
        QJsonObject fields;
    };
    QList<Line> lines;
    for (const QByteArray& text : recording.split('\n')) {
        if (text.trimmed().isEmpty())
            continue;
        const QJsonDocument document = QJsonDocument::fromJson(text);
        if (!document.isObject()) {
            result.error = QStringLiteral("line %1 is no JSON object").arg(lines.size() + 1);
            return result;
        }
        // Bytes read in another way than they were written would be redacted, and replayed, as
        // bytes the printer never sent.
        if (const QJsonValue bytes = document.object()[QStringLiteral("bytes")];
            bytes.isString() && !BytesOfHex(bytes)) {
            result.error =
                QStringLiteral(
                    "line %1 is damaged: \"bytes\" is not hexadecimal, two digits a byte")
                    .arg(lines.size() + 1);
            return result;
        }
        lines.append({text, document.object()});
    }
    if (lines.isEmpty() || lines.first().fields[QStringLiteral("format")].toString() !=
                               QLatin1String(kRecordingFormatName)) {
        result.error = QStringLiteral("it is no printer recording");
        return result;
    }
    StandIns standIns;
    QList<QJsonObject> events;
    for (const Line& line : lines) {
        CollectSerials(line.fields, standIns);
        events.append(line.fields);
    }
    CollectSecretAnswers(events, secretQueries, standIns);
    for (const Line& line : lines) {
        const QJsonObject redacted = Redacted(line.fields, {}, standIns).toObject();
        // Its keys in the order the line had them: time and event first.
        QList<QString> keys = redacted.keys();
        const auto at = [&line](const QString& key) {
            return line.text.indexOf('"' + key.toUtf8() + "\":");
        };
        std::sort(keys.begin(), keys.end(),
                  [&at](const QString& a, const QString& b) { return at(a) < at(b); });
        JsonLine out;
        for (const QString& key : keys) out.Add(key.toUtf8().constData(), redacted[key]);
        result.text += out.Text();
    }
    result.serials = standIns.Serials();
    result.macs = standIns.Macs();
    return result;
}
