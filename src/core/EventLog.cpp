/*
 * Formats log messages and hands them to one sink shared by the whole process. AddLog turns bytes
 * into Latin-1 text and joins AddLogText, which sends non-zero levels to the trace category from
 * whichever thread it runs on, then calls the sink only on the application object's thread; a
 * message from another thread, or before a sink is set, does not reach it.
 */
#include "core/EventLog.h"

#include <QCoreApplication>
#include <QThread>

#include "core/VisibleText.h"

// Debug output is below this threshold, so traces appear only once the category is enabled.
Q_LOGGING_CATEGORY(lcTrace, "korvex.trace", QtWarningMsg)

namespace {

LogSink& Sink() {
    static LogSink sink;
    return sink;
}

bool OnWindowThread() {
    // Without an application object no thread qualifies, so nothing reaches the sink.
    const QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

// Qt's long time format names the time zone ("t"); the log shows the clock time only.
QString WithoutTimeZone(const QString& format) {
    QString out;
    bool quoted = false;
    for (QChar c : format) {
        // A t between quotes is literal text, not the zone, and stays.
        if (c == u'\'')
            quoted = !quoted;
        if (!quoted && c == u't')
            continue;
        out.append(c);
    }
    // Drops the blank that a removed zone leaves: "HH:mm:ss t" becomes "HH:mm:ss".
    return out.trimmed();
}

}  // namespace

void SetLogSink(LogSink sink) {
    Sink() = std::move(sink);
}

QString LogTimeStamp(const QDateTime& when, const QLocale& locale) {
    QString stamp = locale.toString(when.date(), locale.dateFormat(QLocale::ShortFormat));
    if (when.time() != QTime(0, 0, 0)) {
        stamp += u' ';
        stamp +=
            locale.toString(when.time(), WithoutTimeZone(locale.timeFormat(QLocale::LongFormat)));
    }
    return stamp;
}

QString LogTextLine(const QString& message, const QDateTime& when, const QLocale& locale) {
    return QStringLiteral("[") + LogTimeStamp(when, locale) + QStringLiteral("] : ") +
           VisibleText(message);
}

QString LogLine(const QByteArray& message, const QDateTime& when, const QLocale& locale) {
    return LogTextLine(QString::fromLatin1(message), when, locale);
}

void AddLogText(const QString& message, int level) {
    if (level != 0)
        qCDebug(lcTrace).noquote() << "[" << level << "]" << message;
    // The firmware sender thread logs traces from its own thread: the window is never touched
    // from there.
    if (!OnWindowThread() || !Sink())
        return;
    Sink()(level == 0 ? LogTextLine(message, QDateTime::currentDateTime(), QLocale::system())
                      : QString());
}

void AddLog(const QByteArray& message, int level) {
    AddLogText(QString::fromLatin1(message), level);
}
