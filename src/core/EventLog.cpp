#include "core/EventLog.h"

#include "core/VisibleText.h"

Q_LOGGING_CATEGORY(lcTrace, "korvex.trace", QtWarningMsg)

namespace {

// Qt's long time format names the time zone ("t"); the log shows the clock time only.
QString WithoutTimeZone(const QString& format) {
    QString out;
    bool quoted = false;
    for (QChar c : format) {
        if (c == u'\'')
            quoted = !quoted;
        if (!quoted && c == u't')
            continue;
        out.append(c);
    }
    return out.trimmed();
}

}  // namespace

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
