#include "recording/RecordingRedaction.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <algorithm>
#include <cctype>
#include <map>
#include <optional>

#include "recording/RecordingJson.h"

namespace {

// A secret shorter than this stands for bytes everywhere in the printer's answers and requests
// ("123" in every "\x1b%-12345X"): it is replaced only where it is the whole value.
constexpr qsizetype kShortestAnywhere = 4;

// Longest first, so that a secret holding another is replaced whole.
struct LongestFirst {
    bool operator()(const QByteArray& a, const QByteArray& b) const {
        return a.size() != b.size() ? a.size() > b.size() : a < b;
    }
};

// A value without the blanks, NULs and line ends around it, as the printer pads its answers.
std::pair<qsizetype, qsizetype> Core(const QByteArray& value) {
    qsizetype begin = 0;
    qsizetype end = value.size();
    while (begin < end && uchar(value[begin]) <= ' ') ++begin;
    while (end > begin && uchar(value[end - 1]) <= ' ') --end;
    return {begin, end - begin};
}

// The twelve hexadecimal digits of a MAC address in any of the ways printers write one
// ("00:1B:2C:3D:4E:5F", "00-1b-...", "001B.2C3D.4E5F", "001B2C3D4E5F"), in upper case; empty
// when `text` is none.
QByteArray MacDigits(const QByteArray& text) {
    QByteArray digits;
    for (const char c : text) {
        if (std::isxdigit(uchar(c)))
            digits += char(std::toupper(uchar(c)));
        else if (c != ':' && c != '-' && c != '.')
            return {};
    }
    return digits.size() == 12 ? digits : QByteArray();
}

// `form` with its hexadecimal digits replaced by `digits`, in its case.
QByteArray InForm(QByteArray form, const QByteArray& digits) {
    const bool lower = form != form.toUpper();
    qsizetype next = 0;
    for (char& c : form) {
        if (std::isxdigit(uchar(c)))
            c = lower ? char(std::tolower(uchar(digits[next++]))) : digits[next++];
    }
    return form;
}

// The stand-ins, one per secret, made as the secrets are met.
class StandIns {
public:
    void AddSerial(const QByteArray& value) {
        const auto [begin, size] = Core(value);
        const QByteArray serial = value.mid(begin, size);
        if (serial.isEmpty() || values_.contains(serial))
            return;
        const QByteArray number = QByteArray::number(++serials_);
        // As long as the serial itself: "SN" and the number, with zeros between.
        const QByteArray standIn = ("SN" + number.rightJustified(size - 2, '0')).right(size);
        values_.insert(serial, standIn);
        // A recording redacted before holds its stand-ins: they replace nothing.
        if (standIn != serial)
            ++replacedSerials_;
        if (size >= kShortestAnywhere)
            anywhere_[serial] = standIn;
    }

    // A MAC address as the printer or the recording wrote it; replaced in that form and in
    // each of the usual others, in upper and lower case.
    void AddMac(const QByteArray& value) {
        const auto [begin, size] = Core(value);
        const QByteArray found = value.mid(begin, size);
        const QByteArray digits = MacDigits(found);
        if (digits.isEmpty() || anywhere_.count(found) != 0)
            return;
        if (!macs_.contains(digits)) {
            const int number = int(macs_.size()) + 1;
            macs_.insert(
                digits,
                "02000000" + QByteArray::number(number, 16).rightJustified(4, '0').toUpper());
            if (macs_.value(digits) != digits.toUpper())
                ++replacedMacs_;
        }
        const QByteArray standIn = macs_.value(digits);
        QList<QByteArray> forms{found, digits};
        for (const char separator : {':', '-'}) {
            QByteArray form = digits.left(2);
            for (qsizetype i = 2; i < 12; i += 2) form += separator + digits.mid(i, 2);
            forms.append(form);
        }
        forms.append(digits.left(4) + '.' + digits.mid(4, 4) + '.' + digits.mid(8));
        for (const QByteArray& form : QList<QByteArray>(forms)) forms.append(form.toLower());
        for (const QByteArray& form : forms) anywhere_[form] = InForm(form, standIn);
    }

    // Replaces every secret in `bytes`; MAC addresses found there become secrets too.
    QByteArray Redact(const QByteArray& bytes) {
        static const QRegularExpression mac(
            QStringLiteral("[0-9A-Fa-f]{2}([:-])[0-9A-Fa-f]{2}(\\1[0-9A-Fa-f]{2}){4}"));
        for (auto match = mac.globalMatch(QString::fromLatin1(bytes)); match.hasNext();)
            AddMac(match.next().captured().toLatin1());
        // In one pass, so that no stand-in is taken for a secret.
        QByteArray out;
        out.reserve(bytes.size());
        for (qsizetype i = 0; i < bytes.size();) {
            const QByteArrayView rest = QByteArrayView(bytes).sliced(i);
            const auto secret =
                std::find_if(anywhere_.cbegin(), anywhere_.cend(),
                             [&rest](const auto& s) { return rest.startsWith(s.first); });
            if (secret == anywhere_.cend()) {
                out += bytes[i++];
            } else {
                out += secret->second;
                i += secret->first.size();
            }
        }
        return out;
    }

    // `value` is where a serial number stands whole (a serial field, the printer's answer to
    // its serial number query): one of any length is replaced there.
    QByteArray RedactValue(QByteArray value) {
        const auto [begin, size] = Core(value);
        const auto standIn = values_.constFind(value.mid(begin, size));
        if (standIn != values_.cend())
            return value.replace(begin, size, *standIn);
        return Redact(value);
    }

    // The secrets that were not stand-ins already.
    int Serials() const { return replacedSerials_; }
    int Macs() const { return replacedMacs_; }

private:
    QHash<QByteArray, QByteArray> values_;  // each serial number, by itself
    std::map<QByteArray, QByteArray, LongestFirst> anywhere_;
    QHash<QByteArray, QByteArray> macs_;  // the stand-in's digits, by the address's digits
    int serials_ = 0;
    int replacedSerials_ = 0;
    int replacedMacs_ = 0;
};

QJsonValue Redacted(const QJsonValue& value, const QString& key, StandIns& standIns,
                    bool wholeSerial = false) {
    if (value.isString()) {
        const bool serial = wholeSerial || key == QLatin1String("serial");
        const auto redact = [&](const QByteArray& bytes) {
            return serial ? standIns.RedactValue(bytes) : standIns.Redact(bytes);
        };
        // Bytes to and from the printer are hexadecimal: redacted as the bytes they are.
        if (key == QLatin1String("bytes")) {
            if (const std::optional<QByteArray> bytes = BytesOfHex(value))
                return HexOf(redact(*bytes));
        }
        return QString::fromUtf8(redact(value.toString().toUtf8()));
    }
    if (value.isArray()) {
        QJsonArray array;
        for (const QJsonValue item : value.toArray())
            array.append(Redacted(item, key, standIns, wholeSerial));
        return array;
    }
    if (value.isObject()) {
        QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            it.value() = Redacted(it.value(), it.key(), standIns, wholeSerial);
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

// The printer's answers to the requests that name one of `queries`: the indexes of the events
// holding the value, the transfer read after the reply.
QList<qsizetype> AnswerEvents(const QList<QJsonObject>& events, const QList<QByteArray>& queries) {
    QList<qsizetype> answers;
    int readsAfterQuery = -1;  // none: the last request named none of them
    for (qsizetype i = 0; i < events.size(); ++i) {
        const QString name = events[i][QStringLiteral("event")].toString();
        const QByteArray bytes = BytesOfHex(events[i][QStringLiteral("bytes")]).value_or("");
        if (name == QLatin1String("write")) {
            const auto named = [&bytes](const QByteArray& query) { return bytes.contains(query); };
            readsAfterQuery = std::any_of(queries.begin(), queries.end(), named) ? 0 : -1;
        } else if (name == QLatin1String("read") && !bytes.isEmpty() && readsAfterQuery >= 0) {
            if (++readsAfterQuery == 2)
                answers.append(i);
        }
    }
    return answers;
}

}  // namespace

RedactedRecording RedactRecording(const QByteArray& recording,
                                  const QList<QByteArray>& serialQueries,
                                  const QList<QByteArray>& macQueries) {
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
    const auto answer = [&events](qsizetype i) {
        return BytesOfHex(events[i][QStringLiteral("bytes")]).value_or("");
    };
    const QList<qsizetype> serialAnswers = AnswerEvents(events, serialQueries);
    for (const qsizetype i : serialAnswers) standIns.AddSerial(answer(i));
    for (const qsizetype i : AnswerEvents(events, macQueries)) standIns.AddMac(answer(i));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const Line& line = lines[i];
        const QJsonObject redacted =
            Redacted(line.fields, {}, standIns, serialAnswers.contains(i)).toObject();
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
