#include "core/EventLog.h"

#include <QTimeZone>

#include "core/VisibleText.h"

// Debug output is below this threshold, so traces appear only once the category is enabled.
Q_LOGGING_CATEGORY(lcTrace, "korvex.trace", QtWarningMsg)

namespace {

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

QDateTime LogClockNow() {
    static const QTimeZone zone = QTimeZone::systemTimeZone();
    // Without a time-zone database the zone is unknown: the ordinary way still knows the time.
    if (!zone.isValid())
        return QDateTime::currentDateTime();
    return QDateTime::currentDateTimeUtc().toTimeZone(zone);
}

QString LogTimeStamp(const QDateTime& when, const QLocale& locale) {
    const QDate date = when.date();
    const int second = when.time().msecsSinceStartOfDay() / 1000;
    // A command logs many lines a second and the regional time formats show whole seconds: the
    // stamp last made on this thread serves again within its second. The day's first second is
    // made afresh, since only exact midnight shows the date alone.
    struct Made {
        QDate date;
        int second = 0;
        QLocale locale;
        QString stamp;
    };
    thread_local Made last;
    if (second != 0 && second == last.second && date == last.date && locale == last.locale)
        return last.stamp;
    QString stamp = locale.toString(date, locale.dateFormat(QLocale::ShortFormat));
    if (when.time() != QTime(0, 0, 0)) {
        stamp += u' ';
        stamp +=
            locale.toString(when.time(), WithoutTimeZone(locale.timeFormat(QLocale::LongFormat)));
    }
    last = {date, second, locale, stamp};
    return stamp;
}

QString LogTextLine(const QString& message, const QDateTime& when, const QLocale& locale) {
    return QStringLiteral("[") + LogTimeStamp(when, locale) + QStringLiteral("] : ") +
           VisibleText(message);
}

QString LogLine(const QByteArray& message, const QDateTime& when, const QLocale& locale) {
    return LogTextLine(QString::fromLatin1(message), when, locale);
}
