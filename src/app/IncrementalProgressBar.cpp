#include "app/IncrementalProgressBar.h"

#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <QStylePainter>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// How far beyond the end of its filled part a style's bar may draw something that depends on
// that end: rounded corners, an outline, a highlight line, anti-aliasing; and a style that draws
// the filled part in chunks may redraw the last chunk.
constexpr int kEndReach = 6;

bool IsStyle(const QStyle* style, QLatin1String name) {
    return style->name().compare(name, Qt::CaseInsensitive) == 0;
}

// Styles known to draw each column of a horizontal bar from that column's place alone.
bool DrawsColumnsAlone(const QStyle* style) {
    return IsStyle(style, QLatin1String("fusion")) || IsStyle(style, QLatin1String("windows"));
}

// Where Fusion ends the filled part of a bar at `progress`, in logical pixels: the share of the
// bar's width, rounded down.
int FusionFillEnd(const QStyleOptionProgressBar& option, int progress) {
    const qint64 steps = std::max<qint64>(1, qint64(option.maximum) - option.minimum);
    const qint64 done = qint64(std::max(progress, option.minimum)) - option.minimum;
    return option.rect.left() + int(done * option.rect.width() / steps);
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
    const int reach = Reach(option);
    const double left = std::min(endAt(from), endAt(to)) - reach;
    const double right = std::max(endAt(from), endAt(to)) + reach;
    const qreal ratio = picture_.devicePixelRatio();
    const QRect columns(QPoint(int(std::floor(left * ratio)), 0),
                        QPoint(int(std::ceil(right * ratio)), picture_.height() - 1));
    return columns.intersected(picture_.rect());
}

int IncrementalProgressBar::Reach(const QStyleOptionProgressBar& option) const {
    // Fusion fills the bar in one piece, whatever chunk width it names.
    if (IsStyle(style(), QLatin1String("fusion")))
        return kEndReach;
    return kEndReach +
           std::max(0, style()->pixelMetric(QStyle::PM_ProgressBarChunkWidth, &option, this));
}

bool IncrementalProgressBar::MakeSample(const QStyleOptionProgressBar& option) {
    const qreal ratio = picture_.devicePixelRatio();
    const QRect& bar = option.rect;
    const int reach = Reach(option);
    // Whole device pixels per logical one, so that moving the end by a logical pixel moves its
    // pixels by whole ones; the bar as wide as its contents; room for an end in the middle.
    if (!IsStyle(style(), QLatin1String("fusion")) || ratio != std::floor(ratio) ||
        style()->subElementRect(QStyle::SE_ProgressBarContents, &option, this) != bar ||
        bar.width() < 8 * reach)
        return false;
    // What lies beneath has to be alike in every column the copies may reach.
    const int r = int(ratio);
    const int from = (bar.left() + reach) * r;
    const int to = std::min((bar.right() - reach) * r, beneath_.width() - 1);
    for (int y = 0; y < beneath_.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(beneath_.constScanLine(y));
        if (!std::all_of(row + from, row + to + 1, [&](QRgb pixel) { return pixel == row[from]; }))
            return false;
    }
    QStyleOptionProgressBar middle = option;
    middle.progress = option.minimum + int((qint64(option.maximum) - option.minimum) / 2);
    sampleEnd_ = FusionFillEnd(middle, middle.progress);
    if (sampleEnd_ - bar.left() < 3 * reach || bar.right() - sampleEnd_ < 3 * reach)
        return false;
    sample_ = beneath_;
    QStylePainter painter(&sample_, this);
    painter.drawControl(QStyle::CE_ProgressBar, middle);
    return true;
}

bool IncrementalProgressBar::CopyColumns(const QStyleOptionProgressBar& option,
                                         const QRect& columns) {
    if (option.progress <= option.minimum || option.progress >= option.maximum)
        return false;
    if (sampleState_ == Sample::Unknown)
        sampleState_ = MakeSample(option) ? Sample::Made : Sample::None;
    if (sampleState_ != Sample::Made)
        return false;
    const QRect& bar = option.rect;
    const int reach = Reach(option);
    const int r = int(picture_.devicePixelRatio());
    const int end = FusionFillEnd(option, option.progress);
    // The columns away from the bar's own ends, and the new end so far from them that the
    // columns near it are as far from them as the sample's are.
    if (columns.left() < (bar.left() + reach) * r || columns.right() > (bar.right() - reach) * r ||
        end - bar.left() < 2 * reach || bar.right() - end < 2 * reach)
        return false;
    // Each column as the sample has it at the same place from the end of its filled part: near
    // the end a column of the sample's own end, before it a filled column, after it an empty one.
    const int filledColumn = (bar.left() + sampleEnd_) / 2 * r;
    const int emptyColumn = (sampleEnd_ + bar.right()) / 2 * r;
    const int near = reach * r;
    const int endColumn = end * r;
    // The filled columns before the end's reach, the end's own, the empty ones after it.
    const int left = columns.left();
    const int right = columns.right();
    const int filledTo = std::min(right, endColumn - near - 1);
    const int nearFrom = std::max(left, endColumn - near);
    const int nearTo = std::min(right, endColumn + near);
    const int emptyFrom = std::max(left, endColumn + near + 1);
    for (int y = columns.top(); y <= columns.bottom(); ++y) {
        const auto* from = reinterpret_cast<const QRgb*>(sample_.constScanLine(y));
        auto* to = reinterpret_cast<QRgb*>(picture_.scanLine(y));
        if (filledTo >= left)
            std::fill(to + left, to + filledTo + 1, from[filledColumn]);
        if (nearTo >= nearFrom) {
            std::memcpy(to + nearFrom, from + sampleEnd_ * r + (nearFrom - endColumn),
                        size_t(nearTo - nearFrom + 1) * sizeof(QRgb));
        }
        if (right >= emptyFrom)
            std::fill(to + emptyFrom, to + right + 1, from[emptyColumn]);
    }
    pictureOption_ = option;
    return true;
}

bool IncrementalProgressBar::CopyDrawnValue(const QStyleOptionProgressBar& option,
                                            const QRect& columns) {
    const auto kept =
        std::find_if(drawnValues_.cbegin(), drawnValues_.cend(),
                     [&](const DrawnValue& drawn) { return drawn.progress == option.progress; });
    if (kept == drawnValues_.cend())
        return false;
    const qsizetype rowBytes = qsizetype(columns.width()) * qsizetype(sizeof(QRgb));
    for (int y = columns.top(); y <= columns.bottom(); ++y) {
        const auto* from = reinterpret_cast<const QRgb*>(kept->picture.constScanLine(y));
        auto* to = reinterpret_cast<QRgb*>(picture_.scanLine(y));
        std::memcpy(to + columns.left(), from + columns.left(), size_t(rowBytes));
    }
    pictureOption_ = option;
    return true;
}

void IncrementalProgressBar::KeepDrawnValue() {
    if (drawnValues_.size() == kDrawnValuesKept)
        drawnValues_.removeFirst();
    // Shared with the picture until the next value changes it.
    drawnValues_.append({pictureOption_.progress, picture_});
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
    sample_ = QImage();
    sampleState_ = Sample::Unknown;
    drawnValues_.clear();
    KeepDrawnValue();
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
        else if (!CopyColumns(option, columns) && !CopyDrawnValue(option, columns)) {
            PaintColumns(option, columns);
            KeepDrawnValue();
        }
    }
    QPainter painter(this);
    painter.setClipRegion(event->region());
    // The picture covers every pixel with what lies beneath: copied, not blended.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QPoint(0, 0), picture_);
}
