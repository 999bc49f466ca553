#pragma once

#include <QListWidget>
#include <QPersistentModelIndex>

// The list that shows the event log (ListBox1). A window on a service bench stays open all day
// and its log grows to many thousands of lines; QListView lays every row out again for each row
// added, so each new line cost more than the one before (laying out in batches, too, starts
// again from the first row for each row added: the newest line is not laid out, nor scrolled
// to, while lines keep coming). Here each row's place is kept as the running total of the
// heights above it: adding a line measures that line alone, and finding the row at a point is a
// binary search, at any length of the log.
//
// A line wider than the list wraps onto as many text lines as it needs, so no text runs past the
// list's right edge (a failed upgrade's line ends with what to do). A line's width on one text
// line is kept, so a change of the list's width measures again only the lines that wrap.
//
// It is a QListWidget in every other way: the items with their texts and hints, the selection
// and the current row, the keyboard, the mouse, tooltips and accessibility all work through
// it. Only where rows are is computed here: one column, no hidden rows, no spacing or grid,
// top to bottom. Vertical scrolling goes by whole rows, as QListView's does: the scroll bar's
// value is the row at the top, so the top row always starts at the top edge.
//
// QListWidget::scrollToItem calls QListView's own scrollTo, which would look for the row in a
// layout QListView no longer keeps: through a QListWidget pointer, call scrollTo (virtual)
// instead; through this class, scrollToItem below does that.
class LogListWidget : public QListWidget {
    Q_OBJECT

public:
    explicit LogListWidget(QWidget* parent = nullptr);

    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;
    void doItemsLayout() override;
    void scrollToItem(const QListWidgetItem* item, ScrollHint hint = EnsureVisible);

protected:
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent* event) override;
    int verticalOffset() const override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    void paintEvent(QPaintEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    QModelIndex IndexOfRow(int row) const;
    // The row's size on one text line, and wrapped to `width`.
    QSize NaturalSize(int row) const;
    int WrappedHeight(int row, int width) const;
    // The width rows wrap at: the viewport's.
    int WrapWidth() const;
    // One text line's height: what Page Up and Page Down keep in sight of the page before; a
    // list narrower than it has not got its width yet.
    int LineHeight() const;
    int RowTop(int row) const;
    int RowBottom(int row) const { return bottoms_[row]; }
    int ContentsHeight() const { return bottoms_.isEmpty() ? 0 : bottoms_.last(); }
    // The first row whose top is at `y` in the list's contents or below, the last row when none.
    int FirstRowFrom(int y) const;
    // The row at a height in the list's contents (not moved by scrolling); -1 for none.
    int RowAtHeight(int y) const;
    // The row under a point in the list's contents; -1 for none.
    int RowAt(const QPoint& contentsPoint) const;
    // Where a row is in the viewport: the viewport's width, its wrapped height.
    QRect RowRect(int row) const;
    // Measures rows `first` to the last anew: their natural sizes (when `natural`) and their
    // heights at the wrap width, and the running totals from `first` on.
    void Measure(int first, bool natural);

    // Per row: its size on one text line, and the bottom of its row in the contents.
    QList<QSize> naturalSizes_;
    QList<int> bottoms_;
    // The one-line height measured, and the wrap width the heights were measured at.
    mutable int lineHeight_ = 0;
    int measuredWidth_ = -1;
    // The row under the mouse, which the style may highlight.
    QPersistentModelIndex hover_;
};
