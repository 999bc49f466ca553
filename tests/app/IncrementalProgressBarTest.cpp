#include <gtest/gtest.h>

#include <QApplication>
#include <QBackingStore>
#include <QImage>
#include <QLinearGradient>
#include <QPalette>
#include <QPixmap>
#include <QStyle>
#include <QStyleFactory>
#include <QTabWidget>
#include <QTest>
#include <algorithm>
#include <memory>

#include "app/IncrementalProgressBar.h"

namespace {

// Counts the paintings a widget gets.
class PaintCount : public QObject {
public:
    explicit PaintCount(QWidget* widget) { widget->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

// A window laid out as the main window's first page: a tab widget, its page and a bar along the
// page's bottom, all in one style; if asked, the page filled with a colour that changes from left
// to right, showing through the bar's groove.
template <typename Bar>
class PageWithBar {
public:
    PageWithBar(QStyle* style, bool shadedPage) {
        window.resize(420, 160);
        tabs = new QTabWidget(&window);
        tabs->setGeometry(window.rect());
        page = new QWidget;
        if (shadedPage) {
            QLinearGradient shade(0, 0, 420, 0);
            shade.setColorAt(0, Qt::white);
            shade.setColorAt(1, QColor(40, 90, 160));
            QPalette palette = page->palette();
            palette.setBrush(QPalette::Window, shade);
            page->setPalette(palette);
            page->setAutoFillBackground(true);
        }
        tabs->addTab(page, QStringLiteral("Page"));
        bar = new Bar(page);
        if (shadedPage) {
            QPalette palette = bar->palette();
            palette.setColor(QPalette::Base, QColor(255, 255, 255, 96));
            bar->setPalette(palette);
        }
        bar->setRange(0, 100);
        bar->setTextVisible(false);
        window.setStyle(style);
        for (QWidget* widget : window.findChildren<QWidget*>()) widget->setStyle(style);
        window.show();
        Dock();
    }

    // The bar along the page's bottom, as wide as the page.
    void Dock() {
        bar->setGeometry(0, page->height() - 20, page->width(), 20);
        QApplication::processEvents();
    }

    void Resize(int width) {
        window.resize(width, window.height());
        tabs->setGeometry(window.rect());
        QApplication::processEvents();
        Dock();
    }

    QRect BarInWindow() const { return QRect(bar->mapTo(&window, QPoint(0, 0)), bar->size()); }

    // The pixels the window holds for the screen where the bar is: its backing store, an image
    // in device pixels on the offscreen platform.
    QImage Shown() const {
        const QPaintDevice* device = window.backingStore()->paintDevice();
        if (device->devType() != QInternal::Image)
            return {};
        const auto* store = static_cast<const QImage*>(device);
        const qreal ratio = store->devicePixelRatio();
        const QRect at = BarInWindow();
        return store
            ->copy(QRect((QPointF(at.topLeft()) * ratio).toPoint(),
                         (QSizeF(at.size()) * ratio).toSize()))
            .convertToFormat(QImage::Format_RGB32);
    }

    // The same place painted anew by Qt, widget by widget.
    QImage Painted() {
        QImage painted = window.grab(BarInWindow()).toImage().convertToFormat(QImage::Format_RGB32);
        painted.setDevicePixelRatio(1);
        return painted;
    }

    QWidget window;
    QTabWidget* tabs = nullptr;
    QWidget* page = nullptr;
    Bar* bar = nullptr;
};

// The first and last column where two images of one size differ, empty when they are the same.
QString DifferingColumns(const QImage& a, const QImage& b) {
    int first = -1;
    int last = -1;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (a.pixel(x, y) == b.pixel(x, y))
                continue;
            first = first < 0 ? x : std::min(first, x);
            last = std::max(last, x);
        }
    }
    return first < 0 ? QString() : QStringLiteral("columns %1 to %2").arg(first).arg(last);
}

struct Step {
    int value;
    // A new window width before the value, 0 for none.
    int width;
    // Whether the value is painted without painting what lies beneath the bar again.
    bool inColumns;
};

// A transfer's reports, a step back, a new window width, the bar's both ends, and values near
// them again, as the next transfer passes them.
const Step kSteps[] = {
    {0, 0, false}, {2, 0, true},  {5, 0, true},   {9, 0, true},   {10, 0, true},    {11, 0, true},
    {37, 0, true}, {38, 0, true}, {60, 0, true},  {45, 0, true},  {46, 360, false}, {47, 0, true},
    {52, 0, true}, {99, 0, true}, {100, 0, true}, {0, 0, true},   {3, 0, true},     {100, 0, true},
    {0, 0, true},  {3, 0, true},  {99, 0, true},  {100, 0, true},
};

struct Look {
    const char* style;
    bool shadedPage;  // what lies beneath differs from column to column
};

class IncrementalProgressBarStyle : public ::testing::TestWithParam<Look> {};

TEST_P(IncrementalProgressBarStyle, ShowsTheSamePixelsAsAWholePaintingAtEveryStep) {
    const std::unique_ptr<QStyle> style(
        QStyleFactory::create(QString::fromLatin1(GetParam().style)));
    ASSERT_NE(style, nullptr);
    PageWithBar<IncrementalProgressBar> incremental(style.get(), GetParam().shadedPage);
    PageWithBar<QProgressBar> plain(style.get(), GetParam().shadedPage);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&incremental.window));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&plain.window));
    const PaintCount beneath(incremental.tabs);

    for (const Step& step : kSteps) {
        SCOPED_TRACE(::testing::Message() << "value " << step.value << ", width " << step.width);
        if (step.width != 0) {
            incremental.Resize(step.width);
            plain.Resize(step.width);
        }
        const int paintedBefore = beneath.count;
        incremental.bar->setValue(step.value);
        plain.bar->setValue(step.value);
        QApplication::processEvents();

        const QImage shown = incremental.Shown();
        const QImage painted = plain.Painted();
        ASSERT_EQ(shown.size(), painted.size());
        EXPECT_EQ(DifferingColumns(shown, painted), QString())
            << "the bar differs from one painted whole";
        if (step.inColumns) {
            EXPECT_EQ(beneath.count, paintedBefore) << "what lies beneath was painted again";
        }
    }
    // Grabbed as a screenshot tool grabs the window, which paints the bar anew inside the
    // window's own painting (once, at the end: it paints the picture whole).
    EXPECT_EQ(DifferingColumns(incremental.Painted(), plain.Painted()), QString())
        << "the grabbed bar differs from one painted whole";
}

INSTANTIATE_TEST_SUITE_P(, IncrementalProgressBarStyle,
                         ::testing::Values(Look{"Fusion", false}, Look{"Windows", false},
                                           Look{"Fusion", true}),
                         [](const auto& info) {
                             return std::string(info.param.style) +
                                    (info.param.shadedPage ? "OnAShadedPage" : "");
                         });

}  // namespace
