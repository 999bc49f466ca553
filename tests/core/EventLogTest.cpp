#include <gtest/gtest.h>

#include <QStringList>
#include <QThread>
#include <cstdlib>
#include <ctime>

#include "core/EventLog.h"
#include "core/RunContext.h"

namespace {

// Collects what a command's event log hands to the window.
class EventLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        context.log = [this](const QString& line) { calls.append(line); };
    }

    QStringList calls;
    RunContext context;
};

TEST(LogLine, HasTheStampAndSeparatorOfTheRegionalSettings) {
    const QLocale german(QLocale::German, QLocale::Germany);
    const QDateTime when(QDate(2024, 12, 14), QTime(14, 5, 9));
    const QString expectedStamp =
        german.toString(when.date(), german.dateFormat(QLocale::ShortFormat)) + " 14:05:09";
    EXPECT_EQ(LogLine("BootLoader Mode", when, german),
              "[" + expectedStamp + "] : BootLoader Mode");
    EXPECT_TRUE(expectedStamp.startsWith("14.12.")) << expectedStamp.toStdString();
}

// The stamp's zone is read once per program: in a zone away from UTC the clock must still be the
// local one. Run in a fresh process of its own, where no line has been stamped yet.
TEST(LogClockNow, IsTheLocalClockTime) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            qputenv("TZ", "Asia/Kolkata");
            tzset();
            const QDateTime stamp = LogClockNow();
            const QDateTime local = QDateTime::currentDateTime();
            const qint64 apart = QDateTime(stamp.date(), stamp.time(), Qt::UTC)
                                     .secsTo(QDateTime(local.date(), local.time(), Qt::UTC));
            std::exit(apart >= 0 && apart <= 1 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(LogTimeStamp, ShowsTheDateAloneAtMidnightAndNeverATimeZone) {
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QString date =
        english.toString(QDate(2024, 1, 2), english.dateFormat(QLocale::ShortFormat));
    EXPECT_EQ(LogTimeStamp(QDateTime(QDate(2024, 1, 2), QTime(0, 0, 0)), english), date);
    EXPECT_EQ(LogTimeStamp(QDateTime(QDate(2024, 1, 2), QTime(0, 0, 1)), english),
              date + " 12:00:01 AM");
    EXPECT_EQ(LogTimeStamp(QDateTime(QDate(2024, 1, 2), QTime(23, 59, 59)), english),
              date + " 11:59:59 PM");
}

// Stamps made one after the other on one thread: a stamp is used again only within its second,
// its day and its regional settings.
TEST(LogTimeStamp, IsMadeAfreshForAnotherSecondDayOrRegion) {
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QLocale german(QLocale::German, QLocale::Germany);
    const struct {
        QDate date;
        QTime time;
        const QLocale& locale;
        const char* stamp;
    } cases[] = {
        {QDate(2024, 1, 2), QTime(10, 0, 0, 100), english, "1/2/24 10:00:00 AM"},
        {QDate(2024, 1, 2), QTime(10, 0, 0, 900), english, "1/2/24 10:00:00 AM"},
        {QDate(2024, 1, 2), QTime(10, 0, 0, 900), german, "02.01.24 10:00:00"},
        {QDate(2024, 1, 3), QTime(10, 0, 0, 900), german, "03.01.24 10:00:00"},
        {QDate(2024, 1, 3), QTime(10, 0, 1), german, "03.01.24 10:00:01"},
        {QDate(2024, 1, 4), QTime(0, 0, 0), german, "04.01.24"},
        {QDate(2024, 1, 4), QTime(0, 0, 0, 500), german, "04.01.24 00:00:00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LogTimeStamp(QDateTime(c.date, c.time), c.locale), c.stamp)
            << c.time.toString("HH:mm:ss.zzz").toStdString();
    }
}

TEST(LogLine, ShowsEachByteAsOneCharacterAndControlCharactersEscaped) {
    // A printer's text can hold line ends and terminal sequences: shown raw they would forge a
    // line of the log or drive the terminal the log goes to.
    const struct {
        QByteArray message;
        QString shown;
    } cases[] = {
        {QByteArray("a\r\nb\0\xFF", 6), QStringLiteral("a\\x0d\\x0ab\\x00\u00ff")},
        {"\x1b[2J\x07", QStringLiteral("\\x1b[2J\\x07")},
        {"\x7f\x9b\xa0\xe9", QStringLiteral("\\x7f\\x9b\u00a0\u00e9")},
        {"Model :P2500 Series", QStringLiteral("Model :P2500 Series")},
    };
    for (const auto& c : cases) {
        const QString line =
            LogLine(c.message, QDateTime(QDate(2024, 1, 2), QTime(1, 2, 3)), QLocale::c());
        EXPECT_TRUE(line.endsWith("] : " + c.shown)) << line.toStdString();
    }
}

TEST_F(EventLogTest, TextMessagesKeepCharactersOutsideLatin1) {
    // A system message in the technician's language, as strerror gives it under a Russian locale.
    const QString message =
        QStringLiteral("Cannot open the printer /dev/usb/lp0: Отказано в доступе.");
    context.LogText(message, 0);
    ASSERT_EQ(calls.size(), 1);
    EXPECT_TRUE(calls[0].endsWith("] : " + message)) << calls[0].toStdString();
}

TEST_F(EventLogTest, ShowsLevelZeroAndOnlyNotifiesForTraces) {
    context.Log("shown", 0);
    context.Log("trace", 10);
    context.Log("quiet", 1);
    ASSERT_EQ(calls.size(), 3);
    EXPECT_TRUE(calls[0].endsWith("] : shown"));
    EXPECT_TRUE(calls[1].isEmpty());  // the window re-selects its last line, adds nothing
    EXPECT_TRUE(calls[2].isEmpty());
}

TEST_F(EventLogTest, NeverReachesTheWindowFromAnotherThread) {
    // The window posts a line said elsewhere to its own thread; a trace goes to its category only.
    QStringList handedOver;
    for (const bool window : {false, true}) {
        SCOPED_TRACE(window ? "with a hand-over" : "without");
        if (window)
            context.logElsewhere = [&handedOver](const QString& line) { handedOver.append(line); };
        QThread* worker = QThread::create([this] {
            context.Log("Err: 5", 10);
            context.Log("from the sender", 0);
        });
        worker->start();
        ASSERT_TRUE(worker->wait(5000));
        delete worker;
        EXPECT_TRUE(calls.isEmpty());
    }
    ASSERT_EQ(handedOver.size(), 1);
    EXPECT_TRUE(handedOver[0].endsWith("] : from the sender")) << handedOver[0].toStdString();
}

}  // namespace
