#include "recording/ReplayScript.h"

#include <QJsonDocument>

#include "core/RegularFile.h"
#include "core/RunContext.h"
#include "recording/RecordingJson.h"

QString ReplayScript::Load(const QString& path) {
    QString error;
    const std::optional<QByteArray> text = ReadRecording(path, error);
    return text ? Parse(*text, path) : error;
}

QString ReplayScript::Parse(const QByteArray& text, const QString& path) {
    const QList<QByteArray> lines = text.split('\n');
    const QJsonObject header = QJsonDocument::fromJson(lines.value(0)).object();
    if (header[QStringLiteral("format")].toString() != QLatin1String(kRecordingFormatName))
        return QStringLiteral("%1 is no printer recording").arg(path);
    if (header[QStringLiteral("version")].toInt() != kRecordingFormatVersion) {
        return QStringLiteral(
                   "%1 is a printer recording of format version %2; this program "
                   "replays version %3")
            .arg(path)
            .arg(header[QStringLiteral("version")].toInt())
            .arg(kRecordingFormatVersion);
    }
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (lines[i].trimmed().isEmpty())
            continue;
        QJsonParseError error;
        const QJsonDocument line = QJsonDocument::fromJson(lines[i], &error);
        if (!line.isObject()) {
            // A recording cut short (the recording program was killed) ends in a part of a line.
            if (i == lines.size() - 1 || (i == lines.size() - 2 && lines.last().isEmpty()))
                break;
            return QStringLiteral("%1, line %2: %3").arg(path).arg(i + 1).arg(error.errorString());
        }
        events_.append({line.object(), int(i + 1)});
    }
    return {};
}

std::optional<QByteArray> ReadRecording(const QString& path, QString& error) {
    QString reason;
    std::optional<QByteArray> text = ReadRegularFile(path, kMaxRecordingSize, reason);
    if (!text)
        error = QStringLiteral("cannot read the recording %1: %2").arg(path, reason);
    return text;
}

// Takes no lock itself: the callers hold it while they pick the event from events_.
bool ReplayScript::Matches(const Event& next, const char* event, int link) const {
    return next.fields[QStringLiteral("event")].toString() == QLatin1String(event) &&
           (link == 0 || next.fields[QStringLiteral("link")].toInt() == link);
}

std::optional<ReplayScript::Event> ReplayScript::Take(const char* event, int link,
                                                      const QString& did) {
    std::unique_lock lock(mutex_);
    if (!difference_.isEmpty())
        return std::nullopt;
    if (next_ >= events_.size()) {
        // Differ locks the same mutex, so keeping it here would block this thread for good.
        lock.unlock();
        Differ(QStringLiteral("the program %1 after the end of the recording").arg(did));
        return std::nullopt;
    }
    // Looks for printers the program did not make are passed over (see TakeLook).
    if (!Matches(events_[next_], event, link)) {
        // With two looks recorded before an opening, Take("open") passes both and keeps the second
        // in lastLook_, so a later look finds the newest printers. The loop stops at the last
        // event at the latest, which leaves next_ valid for the check below.
        while (next_ + 1 < events_.size() && Matches(events_[next_], "discover", 0)) {
            lastLook_ = events_[next_];
            ++next_;
        }
    }
    const Event& next = events_[next_];
    if (!Matches(next, event, link)) {
        // The text is put together while the lock is still held, since it reads the event under
        // the cursor.
        const QString text = QStringLiteral("the program %1 where the recording has %2 (line %3)")
                                 .arg(did, EventDescription(next.fields))
                                 .arg(next.line);
        lock.unlock();
        Differ(text);
        return std::nullopt;
    }
    return events_[next_++];
}

std::optional<ReplayScript::Event> ReplayScript::TakeIf(const char* event, int link) {
    std::lock_guard lock(mutex_);
    // Only the very next event counts: no look is passed over, and the cursor stays put when
    // nothing matches. Callers use this for events that may or may not have been recorded, such as
    // a failed block or a measured wait.
    if (!difference_.isEmpty() || next_ >= events_.size() || !Matches(events_[next_], event, link))
        return std::nullopt;
    return events_[next_++];
}

std::optional<ReplayScript::Event> ReplayScript::TakeLook() {
    {
        std::lock_guard lock(mutex_);
        if (difference_.isEmpty() && next_ < events_.size() &&
            Matches(events_[next_], "discover", 0)) {
            lastLook_ = events_[next_++];
            return lastLook_;
        }
        // Repeats the last look without moving the cursor, so a program may look more often than
        // the recording did. After a difference it is held back, and the caller gets nothing.
        if (difference_.isEmpty() && lastLook_)
            return lastLook_;
    }
    // Reached when there is no earlier look to repeat, or after a difference. Take then says the
    // difference, unless one was said before. The inner block has released the lock by now.
    return Take("discover", 0, QStringLiteral("looked for printers"));
}

bool ReplayScript::TakeGone(int link) {
    return TakeIf("gone", link).has_value();
}

void ReplayScript::Differ(const QString& text) {
    {
        std::lock_guard lock(mutex_);
        if (!difference_.isEmpty())
            return;
        difference_ = QStringLiteral("replay: ") + text;
    }
    context_.LogText(difference_, 0);
}

bool ReplayScript::Diverged() {
    std::lock_guard lock(mutex_);
    return !difference_.isEmpty();
}

QString ReplayScript::Difference() {
    // Call it only when the program has ended: in the middle of a replay the events still to come
    // would count as missed, and the difference said for them would stop every further step.
    std::unique_lock lock(mutex_);
    if (!difference_.isEmpty())
        return difference_;
    // The program's exit status closes the recording; it is no step of the program's, and
    // neither is a look for printers.
    qsizetype rest = next_;
    // Counts on a copy of the cursor, so asking takes no event. A recording with only looks and
    // the end left has gone as recorded.
    while (rest < events_.size() &&
           (Matches(events_[rest], "end", 0) || Matches(events_[rest], "discover", 0)))
        ++rest;
    if (rest == events_.size())
        return {};
    const Event& missed = events_[rest];
    lock.unlock();
    Differ(QStringLiteral("the command ended where the recording goes on with %1 (line %2)")
               .arg(EventDescription(missed.fields))
               .arg(missed.line));
    // Read back from difference_, not from the text above: the stored one has the "replay: "
    // prefix, and another thread may have said its own difference first.
    std::lock_guard relock(mutex_);
    return difference_;
}

int ReplayScript::NextRequest() {
    std::lock_guard lock(mutex_);
    // One count for the whole script, across its links. Each call moves it on, so it must be
    // called once for a request.
    return ++requests_;
}

QString EventDescription(const QJsonObject& event) {
    const QString name = event[QStringLiteral("event")].toString();
    if (name == QLatin1String("discover"))
        return QStringLiteral("a look for printers");
    if (name == QLatin1String("open"))
        return QStringLiteral("the opening of %1").arg(event[QStringLiteral("path")].toString());
    if (name == QLatin1String("write"))
        return QStringLiteral("a request");
    if (name == QLatin1String("blocks"))
        return QStringLiteral("%1 bytes of firmware blocks")
            .arg(event[QStringLiteral("bytes")].toInteger());
    if (name == QLatin1String("block"))
        return QStringLiteral("a firmware block that failed");
    if (name == QLatin1String("waitTaken"))
        return QStringLiteral("the wait for the printer to take the data");
    if (name == QLatin1String("read"))
        return QStringLiteral("a read");
    if (name == QLatin1String("waiting"))
        return QStringLiteral("a look at the printer's waiting input");
    if (name == QLatin1String("waited"))
        return QStringLiteral("the length of a wait");
    if (name == QLatin1String("gone"))
        return QStringLiteral("the printer going away");
    if (name == QLatin1String("close"))
        return QStringLiteral("the close of the printer");
    if (name == QLatin1String("end"))
        return QStringLiteral("the end of the program");
    // Load accepts events of unknown names, so one can turn up here; its name is then shown as
    // recorded.
    return QStringLiteral("an event \"%1\"").arg(name);
}
