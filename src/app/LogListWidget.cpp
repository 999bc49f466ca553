#include "app/LogListWidget.h"

#include <QHoverEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionViewItem>

LogListWidget::LogListWidget(QWidget* parent) : QListWidget(parent) {}

QModelIndex LogListWidget::IndexOfRow(int row) const {
    return model()->index(row, modelColumn(), rootIndex());
}

QSize LogListWidget::RowSizeHint(int row) const {
    const QModelIndex index = IndexOfRow(row);
    QAbstractItemDelegate* delegate = itemDelegateForIndex(index);
    if (delegate == nullptr)
        return {};
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    return delegate->sizeHint(option, index);
}

void LogListWidget::Measure(int first, int last) {
    const int oldHeight = rowHeight_;
    for (int row = first; row <= last; ++row) {
        const QSize hint = RowSizeHint(row);
        rowHeight_ = qMax(rowHeight_, hint.height());
        contentsWidth_ = qMax(contentsWidth_, hint.width());
    }
    // A taller line (a character from a taller fallback font) moves every row below the first.
    if (oldHeight != 0 && rowHeight_ != oldHeight)
        viewport()->update();
}

int LogListWidget::RowHeight() const {
    // Asked for before any row was measured (a scroll request before the first layout).
    if (rowHeight_ == 0 && count() > 0)
        rowHeight_ = RowSizeHint(0).height();
    return rowHeight_;
}

int LogListWidget::RowsPerPage() const {
    const int height = RowHeight();
    return height > 0 ? qMax(1, viewport()->height() / height) : 1;
}

int LogListWidget::RowAt(const QPoint& contentsPoint) const {
    const int height = RowHeight();
    if (height <= 0 || contentsPoint.y() < 0 || contentsPoint.x() < 0)
        return -1;
    const int row = contentsPoint.y() / height;
    if (row >= count())
        return -1;
    if (contentsPoint.x() >= qMax(RowSizeHint(row).width(), viewport()->width()))
        return -1;
    return row;
}

QRect LogListWidget::RowRect(int row) const {
    const int height = RowHeight();
    return QRect(-horizontalOffset(), row * height - verticalOffset(),
                 qMax(RowSizeHint(row).width(), viewport()->width()), height);
}

QRect LogListWidget::visualRect(const QModelIndex& index) const {
    if (!index.isValid() || index.parent() != rootIndex() || index.column() != modelColumn())
        return {};
    return RowRect(index.row());
}

QModelIndex LogListWidget::indexAt(const QPoint& point) const {
    const int row = RowAt(point + QPoint(horizontalOffset(), verticalOffset()));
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
    // A line wider than the list is in sight once its row is: the list does not scroll sideways
    // for it.
    if (hint == EnsureVisible) {
        if (rect.top() < area.top())
            hint = PositionAtTop;
        else if (rect.bottom() > area.bottom())
            hint = PositionAtBottom;
    }
    const int row = index.row();
    switch (hint) {
        case PositionAtTop:
            verticalScrollBar()->setValue(row);
            break;
        case PositionAtBottom:
            verticalScrollBar()->setValue(row - RowsPerPage() + 1);
            break;
        case PositionAtCenter:
            verticalScrollBar()->setValue(row - RowsPerPage() / 2);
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
    // A new model, a reset, rows taken out, another font or style: every row is measured again.
    // Adding rows never comes here (see rowsInserted).
    rowHeight_ = 0;
    contentsWidth_ = 0;
    Measure(0, count() - 1);
    QAbstractItemView::doItemsLayout();
}

void LogListWidget::rowsInserted(const QModelIndex& parent, int start, int end) {
    // QListView would throw its layout away here and lay out every row again; only the new rows
    // are measured instead.
    QAbstractItemView::rowsInserted(parent, start, end);
    if (parent != rootIndex())
        return;
    Measure(start, end);
    updateGeometries();
    // The new rows, and any rows they pushed down, from the first new one to the bottom.
    const QRect area = viewport()->rect();
    const int top = start * RowHeight() - verticalOffset();
    if (top <= area.bottom())
        viewport()->update(QRect(QPoint(0, qMax(top, 0)), area.bottomRight()));
}

void LogListWidget::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                const QList<int>& roles) {
    // A changed text may be wider; a narrower one leaves the width as it was until the next
    // full layout.
    const bool sizeMayChange = roles.isEmpty() || roles.contains(Qt::DisplayRole) ||
                               roles.contains(Qt::FontRole) || roles.contains(Qt::SizeHintRole) ||
                               roles.contains(Qt::DecorationRole);
    if (sizeMayChange && topLeft.isValid() && topLeft.parent() == rootIndex()) {
        Measure(topLeft.row(), bottomRight.row());
        updateGeometries();
    }
    QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
}

void LogListWidget::updateGeometries() {
    const int rows = count();
    const QSize view = viewport()->size();
    // A line a step; the range ends where the last line is the bottom whole line of the view.
    const int perPage = RowsPerPage();
    verticalScrollBar()->setSingleStep(1);
    verticalScrollBar()->setPageStep(perPage);
    verticalScrollBar()->setRange(0, qMax(0, rows - perPage));
    horizontalScrollBar()->setSingleStep(qMax(1, RowHeight()));
    horizontalScrollBar()->setPageStep(view.width());
    horizontalScrollBar()->setRange(0, rows > 0 ? qMax(0, contentsWidth_ - view.width()) : 0);
    QAbstractItemView::updateGeometries();
}

void LogListWidget::scrollContentsBy(int dx, int dy) {
    // The vertical scroll bar counts lines, the viewport moves by pixels.
    viewport()->scroll(dx, dy * RowHeight());
}

void LogListWidget::resizeEvent(QResizeEvent* event) {
    // The scroll bars come and go a turn of the event loop after the lines that call for them,
    // and the viewport's height changes with them: a log that showed its newest line still does.
    QScrollBar* lines = verticalScrollBar();
    const bool atNewest = lines->value() == lines->maximum();
    QListWidget::resizeEvent(event);
    if (atNewest)
        lines->setValue(lines->maximum());
}

int LogListWidget::horizontalOffset() const {
    return horizontalScrollBar()->value();
}

int LogListWidget::verticalOffset() const {
    return verticalScrollBar()->value() * RowHeight();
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
            row -= RowsPerPage();
            break;
        case MovePageDown:
            row += RowsPerPage();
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
    const QPoint offset(horizontalOffset(), verticalOffset());
    const int first = RowAt(rect.topLeft() + offset);
    const int last = RowAt(rect.bottomRight() + offset);
    QItemSelection selection;
    if (first >= 0 && last >= 0)
        selection.select(IndexOfRow(qMin(first, last)), IndexOfRow(qMax(first, last)));
    selectionModel()->select(selection, command);
}

QRegion LogListWidget::visualRegionForSelection(const QItemSelection& selection) const {
    // One rectangle a range of lines, cut to the viewport: a range of all lines after Select All
    // costs no more than one line.
    const QRect area = viewport()->rect();
    const int height = RowHeight();
    const int width = qMax(contentsWidth_, area.width());
    QRegion region;
    for (const QItemSelectionRange& range : selection) {
        if (!range.isValid() || range.parent() != rootIndex() || range.left() > modelColumn() ||
            range.right() < modelColumn())
            continue;
        const QRect lines(-horizontalOffset(), range.top() * height - verticalOffset(), width,
                          (range.bottom() - range.top() + 1) * height);
        region += lines.intersected(area);
    }
    return region;
}

QSize LogListWidget::viewportSizeHint() const {
    return QSize(contentsWidth_, count() * RowHeight());
}

void LogListWidget::paintEvent(QPaintEvent* event) {
    const int height = RowHeight();
    const int rows = count();
    if (height <= 0 || rows == 0)
        return;
    const QRect dirty = event->rect();
    const int first = qMax(0, (dirty.top() + verticalOffset()) / height);
    const int last = qMin(rows - 1, (dirty.bottom() + verticalOffset()) / height);

    QStyleOptionViewItem base;
    initViewItemOption(&base);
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
        if (QAbstractItemDelegate* delegate = itemDelegateForIndex(index))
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
