#include <gtest/gtest.h>

#include <QDebug>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include "app/TForm1.h"
#include "support/QtPrinters.h"
#include "support/WindowStateReset.h"

namespace {

// This program runs once on each screen below (see CMakeLists.txt); run by hand, it gets the
// offscreen platform's own 800 x 800 screen, which has no name.
struct ScreenCase {
    const char* screen;
    bool movedLeft;
    bool movedUp;
};

const ScreenCase kScreens[] = {
    {"full-hd", false, false},
    {"1280x1024", true, false},
    {"scale-2", true, true},  // 2560 x 1440 scaled by 2: 1280 x 720
    {"", true, false},
};

const ScreenCase* ThisScreen() {
    const QString name = QGuiApplication::primaryScreen()->name();
    for (const ScreenCase& c : kScreens) {
        if (name == QLatin1String(c.screen))
            return &c;
    }
    return nullptr;
}

TEST(WindowPlacement, TheWholeWindowOpensOnTheScreenAsNearTheDesignedPlaceAsItFits) {
    const ScreenCase* screen = ThisScreen();
    ASSERT_NE(screen, nullptr) << QGuiApplication::primaryScreen()->name().toStdString();
    const WindowStateReset sharedState;
    TForm1 form({"KorvexFirmwareUpgrade"});
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

    const QRect available = form.screen()->availableGeometry();
    const QRect frame = form.frameGeometry();
    QString shown;
    QDebug(&shown) << screen->screen << "available" << available << "frame" << frame;
    SCOPED_TRACE(shown.toStdString());
    EXPECT_EQ(form.size(), QSize(573, 490));
    EXPECT_TRUE(available.contains(frame));
    // Moved only as far as needed: up to the screen's edge, or not at all.
    if (screen->movedLeft)
        EXPECT_EQ(frame.right(), available.right());
    else
        EXPECT_EQ(frame.left(), 825);
    if (screen->movedUp)
        EXPECT_EQ(frame.bottom(), available.bottom());
    else
        EXPECT_EQ(frame.top(), 255);

    // Where the technician puts the window later is up to the technician.
    const QPoint partlyOff = available.bottomRight() - QPoint(100, 100);
    form.move(partlyOff);
    QTest::qWait(20);
    EXPECT_EQ(form.pos(), partlyOff);
}

}  // namespace
