#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <mutex>
#include <optional>

#include "core/RunContext.h"

// Far above any recording: a recording keeps the SHA-256 of the firmware blocks, not the blocks,
// so a whole upgrade takes a few kilobytes, and a session of thousands of commands a few
// megabytes. A file larger than this is no recording.
inline constexpr qsizetype kMaxRecordingSize = 64 * 1024 * 1024;

// The whole text of the recording `path`, or nothing with `error` saying why ("cannot read the
// recording ...: it is not a regular file but a pipe"): a name that is no regular file, such as a
// pipe or /dev/zero, is refused before it is read, and so is a file larger than any recording.
std::optional<QByteArray> ReadRecording(const QString& path, QString& error);

// The events of a recording as a replay hands them out: in the order recorded, each taken by
// the step of the program that matches it. When the program does something the recording does
// not have next (another request, another firmware image, a step more or less), the replay has
// gone its own way: the first difference is said once in the event log ("replay: ..."), and
// from then on every step on the printer is refused, so the command stops there.
class ReplayScript {
public:
    // The difference is said in `context`'s log; the context outlives the script.
    explicit ReplayScript(const RunContext& context) : context_(context) {}

    // Empty, or why the recording cannot be replayed.
    QString Load(const QString& path);
    // The same for a recording's text, read from `path`.
    QString Parse(const QByteArray& text, const QString& path);

    struct Event {
        QJsonObject fields;
        int line = 0;  // its line in the recording, the header being line 1
    };

    // The next event when it is `event` (on link `link`, or any for 0), taken; otherwise none,
    // and the difference is said: the program `did` something else.
    std::optional<Event> Take(const char* event, int link, const QString& did);
    // The next event when it is `event` on `link`, taken without a word when it is not.
    std::optional<Event> TakeIf(const char* event, int link);
    // A look for printers: the next event when it is one, otherwise the printers the last look
    // found. A look is no step on a printer, and the programs look at different times (the
    // window before it asks which printer, the restart watch at its own pace): a step on a
    // printer passes over the looks recorded before it, and a look the recording does not have
    // finds the printers again.
    std::optional<Event> TakeLook();
    // Takes the printer's going away when the recording has it next: true once the printer is gone.
    bool TakeGone(int link);

    // Says the first difference, once; after it every step is refused.
    void Differ(const QString& text);
    bool Diverged();

    // The difference that stopped the replay; once the program has ended, also what the
    // recording goes on with that the program never did. Empty when it went as recorded.
    QString Difference();

    // The number of the request the program is sending (1 for the first).
    int NextRequest();

private:
    bool Matches(const Event& next, const char* event, int link) const;

    const RunContext& context_;
    std::mutex mutex_;
    QList<Event> events_;
    qsizetype next_ = 0;
    std::optional<Event> lastLook_;
    int requests_ = 0;
    QString difference_;
};

// What an event of the recording stands for, in a sentence: "a request", "a read".
QString EventDescription(const QJsonObject& event);
