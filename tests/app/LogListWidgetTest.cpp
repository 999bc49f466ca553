#include <gtest/gtest.h>

#include <QApplication>
#include <QHelpEvent>
#include <QListWidget>
#include <QScrollBar>
#include <QTest>
#include <QToolTip>
#include <QWheelEvent>
#include <functional>
#include <memory>

#include "app/LogListWidget.h"
#include "app/TForm1.h"
#include "core/RunContext.h"
#include "support/QtPrinters.h"
#include "support/WindowStateReset.h"

namespace {

// A shown window whose event log holds far more lines than the list shows, one of them wider
// than the list, and is scrolled to its newest line, as after a morning of upgrades.
class LongLog : public ::testing::Test {
protected:
    static constexpr int kLines = 200;
    static constexpr int kWideLine = 150;

    void SetUp() override {
        window = std::make_unique<TForm1>(QStringList{"KorvexFirmwareUpgrade"});
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        for (int i = 0; i < kLines; ++i) {
            Form1->Run().Log(i == kWideLine ? "Printer ID: " + QByteArray(300, 'A')
                                            : "Sending block " + QByteArray::number(i),
                             0);
        }
        QApplication::processEvents();  // the scroll bars take their place
        log()->setFocus();
    }

    QListWidget* log() const { return window->ListBox1; }

    QRect Line(int row) const { return log()->visualItemRect(log()->item(row)); }

    // Wholly in sight from top to bottom.
    bool InSight(int row) const {
        const QRect line = Line(row);
        return line.top() >= 0 && line.bottom() <= log()->viewport()->rect().bottom();
    }

    // A line in the middle of what the list shows.
    int ShownLine() const { return log()->indexAt(log()->viewport()->rect().center()).row(); }

    WindowStateReset sharedState;
    std::unique_ptr<TForm1> window;
};

TEST_F(LongLog, TheMouseAndTheHintReachTheLineShownWhereThePointerIs) {
    ASSERT_TRUE(InSight(kLines - 1));
    const int row = ShownLine();
    ASSERT_GT(row, kWideLine);  // well below the top: a wrong scroll offset picks another line
    const QPoint point = Line(row).center();

    QTest::mouseClick(log()->viewport(), Qt::LeftButton, Qt::NoModifier, point);
    EXPECT_EQ(log()->currentRow(), row);
    ASSERT_EQ(log()->selectedItems().size(), 1);
    EXPECT_EQ(log()->selectedItems().first(), log()->item(row));

    QHelpEvent hint(QEvent::ToolTip, point, log()->viewport()->mapToGlobal(point));
    QApplication::sendEvent(log()->viewport(), &hint);
    EXPECT_EQ(QToolTip::text(), log()->item(row)->text());
    QToolTip::hideText();

    // Below the last line there is none.
    log()->scrollToTop();
    const QPoint belowAll(5, Line(kLines - 1).bottom() + 5);
    EXPECT_FALSE(log()->indexAt(belowAll).isValid());
}

TEST_F(LongLog, KeysMoveTheCurrentLineAndKeepItInSight) {
    const struct {
        const char* what;
        Qt::Key key;
        int from;
        int to;  // -1: anywhere above `from`, more than one line up
    } cases[] = {
        {"Home", Qt::Key_Home, kLines - 1, 0},
        {"Down", Qt::Key_Down, 0, 1},
        {"Up at the top stays", Qt::Key_Up, 0, 0},
        {"End", Qt::Key_End, 3, kLines - 1},
        {"Down at the bottom stays", Qt::Key_Down, kLines - 1, kLines - 1},
        {"Page Up", Qt::Key_PageUp, kLines - 1, -1},
        {"Up", Qt::Key_Up, kLines - 1, kLines - 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        log()->setCurrentRow(c.from, QItemSelectionModel::ClearAndSelect);
        QTest::keyClick(log(), c.key);
        const int row = log()->currentRow();
        if (c.to >= 0)
            EXPECT_EQ(row, c.to);
        else
            EXPECT_LT(row, c.from - 1);
        EXPECT_TRUE(InSight(row));
        ASSERT_EQ(log()->selectedItems().size(), 1);
        EXPECT_EQ(log()->selectedItems().first(), log()->item(row));
    }
}

// No text runs past the list's right edge: a line wider than the list takes as many text lines
// as it needs, the lines around it keep theirs, and a narrower list wraps again.
TEST_F(LongLog, ALineWiderThanTheListWrapsWithinIt) {
    const int textLine = Line(0).height();
    const int widest = log()->fontMetrics().horizontalAdvance(log()->item(kWideLine)->text());
    ASSERT_GT(widest, log()->viewport()->width());
    const QRect wide = Line(kWideLine);
    EXPECT_LE(wide.width(), log()->viewport()->width());
    EXPECT_GE(wide.height(), textLine * (widest / log()->viewport()->width() + 1));
    EXPECT_EQ(Line(kWideLine + 1).top(), wide.bottom() + 1);
    EXPECT_EQ(Line(kWideLine + 1).height(), textLine);
    EXPECT_EQ(log()->horizontalScrollBar()->maximum(), 0);

    // Half as wide: the long line takes about twice the text lines; the newest line stays in
    // sight.
    window->resize(window->width() / 2, window->height());
    QApplication::processEvents();
    const int narrower = log()->viewport()->width();
    ASSERT_LT(narrower, wide.width());
    EXPECT_GE(Line(kWideLine).height(), textLine * (widest / narrower + 1));
    EXPECT_LE(Line(kWideLine).width(), narrower);
    EXPECT_TRUE(InSight(kLines - 1));
    log()->scrollToItem(log()->item(kWideLine), QAbstractItemView::PositionAtTop);
    EXPECT_EQ(log()->indexAt(QPoint(5, Line(kWideLine).bottom() - 2)).row(), kWideLine);
}

// The list scrolls by whole lines, as a list does, however it is scrolled: the line at the top
// starts at the list's top edge, wrapped or not.
TEST_F(LongLog, ScrollingShowsTheTopLineWhole) {
    for (int i = 0; i < 30; ++i) {
        Form1->Run().Log(i % 3 == 0 ? "Printer ID: " + QByteArray(100 + 40 * i, 'B')
                                    : "Sending block " + QByteArray::number(i),
                         0);
    }
    QApplication::processEvents();
    QScrollBar* bar = log()->verticalScrollBar();
    const auto wheel = [this](int notches) {
        const QPoint at = log()->viewport()->rect().center();
        QWheelEvent turn(at, log()->viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches),
                         Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(log()->viewport(), &turn);
    };
    const auto wideLine = [this](QAbstractItemView::ScrollHint hint) {
        log()->scrollTo(log()->model()->index(kWideLine, 0), hint);
    };
    const struct {
        const char* what;
        std::function<void()> scroll;
    } cases[] = {
        {"the wheel up", [&] { wheel(1); }},
        {"the wheel down", [&] { wheel(-1); }},
        {"a page up on the scroll bar",
         [&] { bar->triggerAction(QAbstractSlider::SliderPageStepSub); }},
        {"a new line, shown at the end",
         [&] { Form1->Run().Log("Wait for the device to reboot!", 0); }},
        {"the scroll bar dragged", [&] { bar->setSliderPosition(bar->maximum() / 3); }},
        {"Page Up", [&] { QTest::keyClick(log(), Qt::Key_PageUp); }},
        {"the wide line to the bottom", [&] { wideLine(QAbstractItemView::PositionAtBottom); }},
        {"the wide line to the middle", [&] { wideLine(QAbstractItemView::PositionAtCenter); }},
        {"End", [&] { QTest::keyClick(log(), Qt::Key_End); }},
    };
    const auto topLine = [this] { return log()->itemAt(5, 0); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QListWidgetItem* before = topLine();
        c.scroll();
        QListWidgetItem* top = topLine();
        ASSERT_NE(top, nullptr);
        EXPECT_NE(top, before);  // the list did move
        EXPECT_EQ(log()->visualItemRect(top).top(), 0);
    }
    EXPECT_TRUE(InSight(log()->count() - 1));
}

TEST_F(LongLog, AnotherFontMeasuresEveryLineAgain) {
    const int before = Line(0).height();
    QFont larger = log()->font();
    larger.setPointSizeF(larger.pointSizeF() * 2);
    log()->setFont(larger);
    QApplication::processEvents();

    EXPECT_GT(Line(0).height(), before);
    EXPECT_EQ(Line(1).top(), Line(0).bottom() + 1);  // the taller lines do not overlap
    Form1->Run().Log("after the new font", 0);
    EXPECT_TRUE(InSight(kLines));
}

// Lines are kept laid out between paintings: a line whose text or font or width changed shows
// the change, as a list that had it before its lines came paints it.
TEST(LogListPainting, ALinePaintedAgainShowsWhatItHoldsNow) {
    const struct {
        const char* what;
        std::function<void(LogListWidget&)> change;
        bool ofALine;  // the change is to a line, so a list has it after its lines came
    } cases[] = {
        {"another text", [](LogListWidget& list) { list.item(1)->setText("Sending block 7"); },
         true},
        {"another font",
         [](LogListWidget& list) {
             QFont font = list.font();
             font.setPointSizeF(font.pointSizeF() * 1.5);
             list.setFont(font);
         },
         false},
        {"a narrower list: the long line wraps anew",
         [](LogListWidget& list) { list.resize(list.width() * 2 / 3, list.height()); }, false},
    };
    const auto show = [](LogListWidget& list) {
        list.resize(300, 200);
        list.show();
        return QTest::qWaitForWindowExposed(&list);
    };
    const auto addLines = [](LogListWidget& list) {
        list.addItem("Sending block 1");
        list.addItem("Sending block 2");
        list.addItem("Printer ID: " + QString(120, 'A'));
        list.setCurrentRow(2);
        QApplication::processEvents();
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LogListWidget painted;
        ASSERT_TRUE(show(painted));
        addLines(painted);
        (void)painted.grab();  // every line painted once, and kept laid out
        c.change(painted);
        QApplication::processEvents();

        LogListWidget fresh;
        ASSERT_TRUE(show(fresh));
        if (!c.ofALine)
            c.change(fresh);
        addLines(fresh);
        if (c.ofALine)
            c.change(fresh);
        QApplication::processEvents();
        EXPECT_EQ(painted.grab().toImage(), fresh.grab().toImage());
    }
}

}  // namespace
