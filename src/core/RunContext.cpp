#include "core/RunContext.h"

#include <QLocale>

#include "core/EventLog.h"

void RunContext::LogText(const QString& message, int level) const {
    if (level != 0)
        qCDebug(lcTrace).noquote() << "[" << level << "]" << message;
    if (std::this_thread::get_id() == home) {
        if (log)
            log(level == 0 ? LogTextLine(message, LogClockNow(), QLocale::system()) : QString());
        return;
    }
    // The window is never touched from another thread: the line is handed over, a trace only
    // goes to its category.
    if (level == 0 && logElsewhere)
        logElsewhere(LogTextLine(message, LogClockNow(), QLocale::system()));
}

void RunContext::Log(const QByteArray& message, int level) const {
    LogText(QString::fromLatin1(message), level);
}
