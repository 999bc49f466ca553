#include "app/LogListWidget.h"

#include <QApplication>
#include <QHoverEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionViewItem>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <algorithm>
#include <deque>
#include <memory>

namespace {

// Draws and measures a log line wrapped to its row's width: at spaces where it can, anywhere in
// a word longer than the row (a path, a checksum), so that no text runs past the edge. Without
// the wrap feature it is the styled delegate as it was.
class WrappingDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        if (!option.features.testFlag(QStyleOptionViewItem::WrapText))
            return QStyledItemDelegate::sizeHint(option, index);
        const int oneLine = OneLineHeight(option, index);
        QStyleOptionViewItem item = option;
        initStyleOption(&item, index);
        const QFontMetrics metrics(item.font);
        const int lines = LaidOut(item.text, item.font, TextWidth(item)).lineCount();
        // The style's padding around the text stays as it is for one text line.
        return QSize(option.rect.width(), oneLine + (qMax(lines, 1) - 1) * metrics.height());
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        if (!option.features.testFlag(QStyleOptionViewItem::WrapText)) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        PaintWrapped(painter, option, index, OneLineHeight(option, index));
    }

    // As paint() with the wrap feature, for a row whose height on one text line (with the
    // style's padding) the list has measured already.
    void PaintWrapped(QPainter* painter, const QStyleOptionViewItem& option,
                      const QModelIndex& index, int oneLineHeight) const {
        QStyleOptionViewItem item = option;
        initStyleOption(&item, index);
        const QString text = item.text;
        item.text.clear();
        const QWidget* widget = item.widget;
        QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
        // Background, selection and focus as the style draws them; the text on top, wrapped.
        style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);
        const QTextLayout& wrapped = LaidOut(text, item.font, TextWidth(item));
        const QPalette::ColorGroup group =
            item.state.testFlag(QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
        painter->save();
        painter->setPen(item.palette.color(group, item.state.testFlag(QStyle::State_Selected)
                                                      ? QPalette::HighlightedText
                                                      : QPalette::Text));
        const QFontMetrics metrics(item.font);
        const int top = item.rect.top() + (oneLineHeight - metrics.height()) / 2;
        wrapped.draw(painter, QPointF(item.rect.left() + Margin(item), top));
        painter->restore();
    }

private:
    // The row's height on one text line, with the style's padding: the style would wrap too.
    int OneLineHeight(const QStyleOptionViewItem& option, const QModelIndex& index) const {
        QStyleOptionViewItem oneLine = option;
        oneLine.features.setFlag(QStyleOptionViewItem::WrapText, false);
        return QStyledItemDelegate::sizeHint(oneLine, index).height();
    }

    // A line laid out at a width, kept for the next time it is drawn or measured.
    struct LaidOutLine {
        QString text;
        QFont font;
        int width = 0;
        std::unique_ptr<QTextLayout> layout;
    };
    // Lines are laid out, measured and drawn again and again while they are in sight: the newest
    // when it is added and again when the next one takes the selection from it. Laying out a line
    // (shaping its text) costs as much as drawing it, so the last few stay laid out.
    static constexpr std::size_t kLaidOutKept = 8;

    const QTextLayout& LaidOut(const QString& text, const QFont& font, int width) const {
        const auto kept =
            std::find_if(laidOut_.begin(), laidOut_.end(), [&](const LaidOutLine& line) {
                return line.width == width && line.text == text && line.font == font;
            });
        if (kept != laidOut_.end()) {
            std::rotate(laidOut_.begin(), kept, kept + 1);
            return *laidOut_.front().layout;
        }
        auto layout = std::make_unique<QTextLayout>(text, font);
        LayOutInto(*layout, width);
        if (laidOut_.size() == kLaidOutKept)
            laidOut_.pop_back();
        laidOut_.push_front({text, font, width, std::move(layout)});
        return *laidOut_.front().layout;
    }

    static int Margin(const QStyleOptionViewItem& item) {
        const QWidget* widget = item.widget;
        const QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
        return style->pixelMetric(QStyle::PM_FocusFrameHMargin, &item, widget) + 1;
    }

    static int TextWidth(const QStyleOptionViewItem& item) {
        return qMax(1, item.rect.width() - 2 * Margin(item));
    }

    static void LayOutInto(QTextLayout& layout, int width) {
        QTextOption wrap;
        wrap.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(wrap);
        layout.beginLayout();
        qreal y = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            line.setPosition(QPointF(0, y));
            y += line.height();
        }
        layout.endLayout();
    }

    mutable std::deque<LaidOutLine> laidOut_;  // the most recently used first
};

}  // namespace

LogListWidget::LogListWidget(QWidget* parent) : QListWidget(parent) {
    setItemDelegate(new WrappingDelegate(this));
    setVerticalScrollMode(ScrollPerItem);
}

QModelIndex LogListWidget::IndexOfRow(int row) const {
    return model()->index(row, modelColumn(), rootIndex());
}

QSize LogListWidget::NaturalSize(int row) const {
    const QModelIndex index = IndexOfRow(row);
    QAbstractItemDelegate* delegate = itemDelegateForIndex(index);
    if (delegate == nullptr)
        return {};
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    return delegate->sizeHint(option, index);
}

int LogListWidget::WrappedHeight(int row, int width) const {
    const QModelIndex index = IndexOfRow(row);
    QAbstractItemDelegate* delegate = itemDelegateForIndex(index);
    if (delegate == nullptr)
        return 0;
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.features |= QStyleOptionViewItem::WrapText;
    option.rect = QRect(0, 0, width, LineHeight());
    return delegate->sizeHint(option, index).height();
}

int LogListWidget::WrapWidth() const {
    return viewport()->width();
}

int LogListWidget::LineHeight() const {
    if (lineHeight_ == 0)
        lineHeight_ = qMax(1, fontMetrics().height());
    return lineHeight_;
}

int LogListWidget::RowTop(int row) const {
    return row == 0 ? 0 : bottoms_[row - 1];
}

void LogListWidget::Measure(int first, bool natural) {
    const int rows = count();
    naturalSizes_.resize(rows);
    bottoms_.resize(rows);
    const int width = WrapWidth();
    measuredWidth_ = width;
    // A list not yet laid out is narrower than any line: its lines wrap once it has its width.
    const bool wraps = width > LineHeight();
    int bottom = first == 0 ? 0 : bottoms_[first - 1];
    for (int row = first; row < rows; ++row) {
        if (natural)
            naturalSizes_[row] = NaturalSize(row);
        const QSize size = naturalSizes_[row];
        const int height =
            wraps && size.width() > width ? WrappedHeight(row, width) : size.height();
        bottom += qMax(height, 1);
        bottoms_[row] = bottom;
    }
}

int LogListWidget::FirstRowFrom(int y) const {
    // The first row whose top is at y or below: the row after the first whose bottom is.
    const auto above = std::lower_bound(bottoms_.cbegin(), bottoms_.cend(), y);
    const int row = y <= 0 ? 0 : int(above - bottoms_.cbegin()) + 1;
    return qMin(row, qMax(0, int(bottoms_.size()) - 1));
}

int LogListWidget::RowAtHeight(int y) const {
    if (y < 0)
        return -1;
    // The first row whose bottom lies below y.
    const auto found = std::upper_bound(bottoms_.cbegin(), bottoms_.cend(), y);
    return found == bottoms_.cend() ? -1 : int(found - bottoms_.cbegin());
}

int LogListWidget::RowAt(const QPoint& contentsPoint) const {
    if (contentsPoint.x() < 0 || contentsPoint.x() >= viewport()->width())
        return -1;
    return RowAtHeight(contentsPoint.y());
}

QRect LogListWidget::RowRect(int row) const {
    const int top = RowTop(row);
    return QRect(0, top - verticalOffset(), viewport()->width(), RowBottom(row) - top);
}

QRect LogListWidget::visualRect(const QModelIndex& index) const {
    if (!index.isValid() || index.parent() != rootIndex() || index.column() != modelColumn())
        return {};
    return RowRect(index.row());
}

QModelIndex LogListWidget::indexAt(const QPoint& point) const {
    const int row = RowAt(point + QPoint(0, verticalOffset()));
    return row < 0 ? QModelIndex() : IndexOfRow(row);
}

void LogListWidget::scrollTo(const QModelIndex& index, ScrollHint hint) {
    const QRect rect = visualRect(index);
    if (!rect.isValid())
        return;
    const QRect area = viewport()->rect();
    if (hint == EnsureVisible && area.contains(rect)) {
        viewport()->update(rect);
        return;
    }
    if (hint == EnsureVisible) {
        if (rect.top() < area.top())
            hint = PositionAtTop;
        else if (rect.bottom() > area.bottom())
            hint = PositionAtBottom;
    }
    // The scroll bar counts rows: the top row is the one whose top is nearest below where the
    // view's top would be in pixels, and never below the row itself.
    const int row = index.row();
    const int top = RowTop(row);
    const int spare = area.height() - (RowBottom(row) - top);
    switch (hint) {
        case PositionAtTop:
            verticalScrollBar()->setValue(row);
            break;
        case PositionAtBottom:
            verticalScrollBar()->setValue(qMin(row, FirstRowFrom(top - spare)));
            break;
        case PositionAtCenter:
            verticalScrollBar()->setValue(qMin(row, FirstRowFrom(top - spare / 2)));
            break;
        case EnsureVisible:
            break;
    }
}

void LogListWidget::scrollToItem(const QListWidgetItem* item, ScrollHint hint) {
    if (item != nullptr)
        scrollTo(indexFromItem(item), hint);
}

void LogListWidget::doItemsLayout() {
    // A new model, a reset, rows taken out, a line's text changed (QListView lays out again for
    // it, which the program never asks for: a line once written stays), another font or style:
    // every row is measured again. Adding rows never comes here (see rowsInserted).
    lineHeight_ = 0;
    Measure(0, true);
    QAbstractItemView::doItemsLayout();
}

void LogListWidget::rowsInserted(const QModelIndex& parent, int start, int end) {
    // QListView would throw its layout away here and lay out every row again; only the new rows
    // (and, should they come before others, the places of the rows below) are measured instead.
    QAbstractItemView::rowsInserted(parent, start, end);
    if (parent != rootIndex())
        return;
    if (start < naturalSizes_.size()) {
        naturalSizes_.insert(start, end - start + 1, QSize());
        for (int row = start; row <= end; ++row) naturalSizes_[row] = NaturalSize(row);
        Measure(start, false);
    } else {
        Measure(start, true);
    }
    updateGeometries();
    // The new rows, and any rows they pushed down, from the first new one to the bottom.
    const QRect area = viewport()->rect();
    const int top = RowTop(start) - verticalOffset();
    if (top <= area.bottom())
        viewport()->update(QRect(QPoint(0, qMax(top, 0)), area.bottomRight()));
}

void LogListWidget::updateGeometries() {
    // A row a step, as QListView scrolls: the top row is always shown whole. The range ends at
    // the first row from which all the rows to the last fit in the view, and those make a page.
    const int last = FirstRowFrom(ContentsHeight() - viewport()->height());
    verticalScrollBar()->setSingleStep(1);
    verticalScrollBar()->setPageStep(qMax(1, int(bottoms_.size()) - last));
    verticalScrollBar()->setRange(0, last);
    // Lines wrap at the view's width: there is nothing to the right of it.
    horizontalScrollBar()->setRange(0, 0);
    QAbstractItemView::updateGeometries();
}

void LogListWidget::scrollContentsBy(int /*dx*/, int dy) {
    // dy counts rows: the pixels are the heights of the rows scrolled past.
    const int rows = int(bottoms_.size());
    const int top = verticalScrollBar()->value();
    const int before = top + dy;
    if (rows == 0 || top < 0 || top >= rows || before < 0 || before >= rows) {
        viewport()->update();
        return;
    }
    viewport()->scroll(0, RowTop(before) - RowTop(top));
}

void LogListWidget::resizeEvent(QResizeEvent* event) {
    // The scroll bars come and go a turn of the event loop after the lines that call for them,
    // and the viewport's height changes with them: a log that showed its newest line still does.
    QScrollBar* lines = verticalScrollBar();
    const bool atNewest = lines->value() == lines->maximum();
    QListWidget::resizeEvent(event);
    // Another width wraps the long lines anew; the others keep their one text line.
    if (WrapWidth() != measuredWidth_) {
        Measure(0, false);
        updateGeometries();
        viewport()->update();
    }
    if (atNewest)
        lines->setValue(lines->maximum());
}

int LogListWidget::verticalOffset() const {
    const int top = verticalScrollBar()->value();
    return top > 0 && top < bottoms_.size() ? RowTop(top) : 0;
}

QModelIndex LogListWidget::moveCursor(CursorAction action, Qt::KeyboardModifiers /*modifiers*/) {
    const int rows = count();
    if (rows == 0)
        return {};
    const QModelIndex current = currentIndex();
    if (!current.isValid())
        return IndexOfRow(0);
    int row = current.row();
    switch (action) {
        case MoveUp:
        case MovePrevious:
            --row;
            break;
        case MoveDown:
        case MoveNext:
            ++row;
            break;
        case MovePageUp:
            row = RowAtHeight(qMax(0, RowTop(row) - viewport()->height() + LineHeight()));
            break;
        case MovePageDown:
            row = RowAtHeight(RowTop(row) + viewport()->height() - LineHeight());
            if (row < 0)
                row = rows - 1;
            break;
        case MoveHome:
            row = 0;
            break;
        case MoveEnd:
            row = rows - 1;
            break;
        case MoveLeft:
        case MoveRight:
            return current;  // one column: nothing beside the current line
    }
    return IndexOfRow(qBound(0, row, rows - 1));
}

void LogListWidget::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) {
    // As a list does it: the lines from the one under the rectangle's top left corner to the one
    // under its bottom right corner, none when either corner is on no line.
    const QPoint offset(0, verticalOffset());
    const int first = RowAt(rect.topLeft() + offset);
    const int last = RowAt(rect.bottomRight() + offset);
    QItemSelection selection;
    if (first >= 0 && last >= 0)
        selection.select(IndexOfRow(qMin(first, last)), IndexOfRow(qMax(first, last)));
    selectionModel()->select(selection, command);
}

void LogListWidget::paintEvent(QPaintEvent* event) {
    const int rows = qMin(count(), int(bottoms_.size()));
    if (rows == 0)
        return;
    const QRect dirty = event->rect();
    const int first = RowAtHeight(qMax(0, dirty.top() + verticalOffset()));
    if (first < 0)
        return;
    int last = RowAtHeight(dirty.bottom() + verticalOffset());
    if (last < 0)
        last = rows - 1;

    QStyleOptionViewItem base;
    initViewItemOption(&base);
    base.features |= QStyleOptionViewItem::WrapText;
    const QStyle::State state = base.state;
    const bool enabled = state.testFlag(QStyle::State_Enabled);
    const QModelIndex current = currentIndex();
    const bool focus = (hasFocus() || viewport()->hasFocus()) && current.isValid();
    const QItemSelectionModel* selections = selectionModel();
    QPainter painter(viewport());
    for (int row = first; row <= last; ++row) {
        const QModelIndex index = IndexOfRow(row);
        QStyleOptionViewItem option = base;
        option.rect = RowRect(row);
        option.state = state;
        if (selections != nullptr && selections->isSelected(index))
            option.state |= QStyle::State_Selected;
        if (enabled) {
            const bool itemEnabled = model()->flags(index).testFlag(Qt::ItemIsEnabled);
            option.state.setFlag(QStyle::State_Enabled, itemEnabled);
            option.palette.setCurrentColorGroup(itemEnabled ? QPalette::Normal
                                                            : QPalette::Disabled);
        }
        if (focus && index == current) {
            option.state |= QStyle::State_HasFocus;
            if (this->state() == EditingState)
                option.state |= QStyle::State_Editing;
        }
        option.state.setFlag(QStyle::State_MouseOver, index == hover_);
        if (alternatingRowColors() && row % 2 == 1)
            option.features |= QStyleOptionViewItem::Alternate;
        QAbstractItemDelegate* delegate = itemDelegateForIndex(index);
        if (auto* wrapping = dynamic_cast<WrappingDelegate*>(delegate))
            // The row's one-line height is its measured natural height.
            wrapping->PaintWrapped(&painter, option, index, naturalSizes_[row].height());
        else if (delegate != nullptr)
            delegate->paint(&painter, option, index);
    }
}

bool LogListWidget::viewportEvent(QEvent* event) {
    switch (event->type()) {
        case QEvent::HoverEnter:
        case QEvent::HoverMove:
            hover_ = indexAt(static_cast<QHoverEvent*>(event)->position().toPoint());
            break;
        case QEvent::HoverLeave:
        case QEvent::Leave:
            hover_ = QPersistentModelIndex();
            break;
        default:
            break;
    }
    return QListWidget::viewportEvent(event);
}
