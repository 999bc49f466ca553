// Feeds arbitrary files to the recording reader, as --replay and redact get them from anyone who
// hands a technician a recording: the header's check, each event line, and a cut last line. A
// recording it takes is then walked as a program that does each recorded step in turn would walk
// it, which must end without a difference. Besides crashes it stops on a broken promise.

#include <QJsonDocument>
#include <QJsonObject>

#include "BrokenPromise.h"
#include "recording/ReplayScript.h"

namespace {

// The names of the events a recording holds, in their order: every line after the header that
// is a JSON object, blank lines passed over, up to a last line cut short.
QList<QString> EventNames(const QByteArray& text) {
    const QList<QByteArray> lines = text.split('\n');
    QList<QString> names;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QJsonDocument line = QJsonDocument::fromJson(lines[i]);
        if (line.isObject())
            names.append(line.object()[QStringLiteral("event")].toString());
    }
    return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));
    const RunContext context;
    ReplayScript script(context);
    if (!script.Parse(text, QStringLiteral("fuzz.jsonl")).isEmpty())
        return 0;
    Expect(QJsonDocument::fromJson(text.split('\n').first()).isObject(),
           "a recording taken begins with its header");
    const QList<QString> names = EventNames(text);
    // The program's steps are named in Latin-1 without NULs; other names no program can take.
    for (const QString& name : names) {
        if (name.contains(QChar(0)) || QString::fromLatin1(name.toLatin1()) != name)
            return 0;
    }
    int lastLine = 1;
    for (const QString& name : names) {
        const std::optional<ReplayScript::Event> event =
            name == QLatin1String("discover")
                ? script.TakeLook()
                : script.Take(name.toLatin1().constData(), 0, QStringLiteral("did it"));
        Expect(event.has_value(), "each recorded step, taken in its turn, is there");
        Expect(event->line > lastLine, "the steps come in the order of their lines");
        lastLine = event->line;
        EventDescription(event->fields);
    }
    Expect(script.Difference().isEmpty(), "a program that did every step did as recorded");
    return 0;
}
