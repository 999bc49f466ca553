#include "app/IncrementalProgressBar.h"

#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <QStylePainter>
#include <algorithm>
#include <cmath>

namespace {

// How far beyond the end of its filled part a style's bar may draw something that depends on
// that end: rounded corners, an outline, a highlight line, anti-aliasing; and a style that draws
// the filled part in chunks may redraw the last chunk.
constexpr int kEndReach = 6;

// Styles known to draw each column of a horizontal bar from that column's place alone.
bool DrawsColumnsAlone(const QStyle* style) {
    const QString name = style->name();
    return name.compare(QLatin1String("fusion"), Qt::CaseInsensitive) == 0 ||
           name.compare(QLatin1String("windows"), Qt::CaseInsensitive) == 0;
}

QImage DeviceImage(const QSize& size, qreal pixelRatio) {
    QImage image((QSizeF(size) * pixelRatio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(pixelRatio);
    image.fill(Qt::transparent);
    return image;
}

}  // namespace

IncrementalProgressBar::IncrementalProgressBar(QWidget* parent) : QProgressBar(parent) {}

bool IncrementalProgressBar::event(QEvent* event) {
    const bool handled = QProgressBar::event(event);
    // The picture holds what lies beneath, so Qt need not paint it first. A style may clear the
    // attribute when it polishes the bar: it is set again after each polish.
    if (event->type() == QEvent::Polish)
        setAttribute(Qt::WA_OpaquePaintEvent);
    return handled;
}

bool IncrementalProgressBar::PictureFits(const QStyleOptionProgressBar& option,
                                         qreal pixelRatio) const {
    const QStyleOptionProgressBar& had = pictureOption_;
    return !picture_.isNull() && picture_.devicePixelRatio() == pixelRatio &&
           pictureStyle_ == style() && had.rect == option.rect && had.state == option.state &&
           had.direction == option.direction && had.palette == option.palette &&
           had.minimum == option.minimum && had.maximum == option.maximum &&
           had.textVisible == option.textVisible &&
           (!option.textVisible || had.text == option.text) &&
           had.invertedAppearance == option.invertedAppearance &&
           had.bottomToTop == option.bottomToTop && had.textAlignment == option.textAlignment;
}

QRect IncrementalProgressBar::ChangedColumns(const QStyleOptionProgressBar& option, int from,
                                             int to) const {
    // The bar's both ends included: a style that draws each column alone draws an empty or a full
    // bar column by column as well, and the columns up to both old and new ends are repainted.
    const bool within = option.minimum < option.maximum && option.minimum <= std::min(from, to) &&
                        std::max(from, to) <= option.maximum;
    if (!within || option.textVisible || option.invertedAppearance ||
        option.direction != Qt::LeftToRight || !(option.state & QStyle::State_Horizontal) ||
        !DrawsColumnsAlone(style()))
        return {};
    const QRect contents = style()->subElementRect(QStyle::SE_ProgressBarContents, &option, this);
    const double span = double(option.maximum) - option.minimum;
    const auto endAt = [&](int value) {
        return contents.left() + contents.width() * ((double(value) - option.minimum) / span);
    };
    const int reach = kEndReach + std::max(0, style()->pixelMetric(QStyle::PM_ProgressBarChunkWidth,
                                                                   &option, this));
    const double left = std::min(endAt(from), endAt(to)) - reach;
    const double right = std::max(endAt(from), endAt(to)) + reach;
    const qreal ratio = picture_.devicePixelRatio();
    const QRect columns(QPoint(int(std::floor(left * ratio)), 0),
                        QPoint(int(std::ceil(right * ratio)), picture_.height() - 1));
    return columns.intersected(picture_.rect());
}

void IncrementalProgressBar::PaintBeneath(qreal pixelRatio) {
    // Each widget from the window down to the bar's parent paints its own part where the bar is,
    // its background first where Qt would fill one; the widgets inside them are left out.
    QList<QWidget*> below;
    for (QWidget* widget = parentWidget(); widget != nullptr; widget = widget->parentWidget()) {
        below.prepend(widget);
        if (widget->isWindow())
            break;
    }
    beneath_ = DeviceImage(size(), pixelRatio);
    QPainter painter(&beneath_);
    for (QWidget* widget : below) {
        const QPoint at = mapTo(widget, QPoint(0, 0));
        const QWidget::RenderFlags flags = widget->isWindow() || widget->autoFillBackground()
                                               ? QWidget::DrawWindowBackground
                                               : QWidget::RenderFlags();
        widget->render(&painter, QPoint(0, 0), QRegion(QRect(at, size())), flags);
    }
}

void IncrementalProgressBar::PaintWhole(const QStyleOptionProgressBar& option, qreal pixelRatio) {
    PaintBeneath(pixelRatio);
    picture_ = beneath_;
    QStylePainter painter(&picture_, this);
    painter.drawControl(QStyle::CE_ProgressBar, option);
    pictureOption_ = option;
    pictureStyle_ = style();
}

void IncrementalProgressBar::PaintColumns(const QStyleOptionProgressBar& option,
                                          const QRect& columns) {
    // The whole bar drawn onto a piece as wide as the columns: the piece's edges clip it, which no
    // clipping of the style's own can widen, and the style's geometry stays where a whole painting
    // puts it, only moved by whole device pixels.
    QImage piece = beneath_.copy(columns);
    const qreal ratio = picture_.devicePixelRatio();
    piece.setDevicePixelRatio(ratio);
    {
        QStylePainter painter(&piece, this);
        painter.translate(-columns.left() / ratio, 0);
        painter.drawControl(QStyle::CE_ProgressBar, option);
    }
    QPainter picture(&picture_);
    picture.setCompositionMode(QPainter::CompositionMode_Source);
    // Device pixels, one for one.
    picture.scale(1 / ratio, 1 / ratio);
    piece.setDevicePixelRatio(1);
    picture.drawImage(columns.topLeft(), piece);
    pictureOption_ = option;
}

void IncrementalProgressBar::paintEvent(QPaintEvent* event) {
    QStyleOptionProgressBar option;
    initStyleOption(&option);
    const qreal ratio = devicePixelRatioF();
    // Only a new value repaints part of the picture; any other painting takes everything anew.
    if (!PictureFits(option, ratio) || pictureOption_.progress == option.progress) {
        PaintWhole(option, ratio);
    } else {
        const QRect columns = ChangedColumns(option, pictureOption_.progress, option.progress);
        if (columns.isEmpty())
            PaintWhole(option, ratio);
        else
            PaintColumns(option, columns);
    }
    QPainter painter(this);
    painter.setClipRegion(event->region());
    // The picture covers every pixel with what lies beneath: copied, not blended.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QPoint(0, 0), picture_);
}
