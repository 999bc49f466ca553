#pragma once

#include <QListWidget>
#include <QPersistentModelIndex>

// The list that shows the event log (ListBox1). A window on a service bench stays open all day
// and its log grows to many thousands of lines; QListView lays every row out again for each row
// added, so each new line cost more than the one before. Here every row has the same height (a
// log line is one line of text: the log writes control characters as escapes; should a taller
// line come, every row takes its height), so a row's place follows from its number: adding a
// line, scrolling to it and painting cost the same at any length of the log.
//
// It is a QListWidget in every other way: the items with their texts and hints, the selection
// and the current row, the keyboard, the mouse, tooltips and accessibility all work through
// it. Only where rows are is computed here: one column, no hidden rows, no spacing or grid,
// left to right; vertical scrolling goes a line at a time, as in a list.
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
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent* event) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    QSize viewportSizeHint() const override;
    void paintEvent(QPaintEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    QModelIndex IndexOfRow(int row) const;
    QSize RowSizeHint(int row) const;
    int RowHeight() const;
    int RowsPerPage() const;
    // The row under a point in the list's contents (not moved by scrolling); -1 for none.
    int RowAt(const QPoint& contentsPoint) const;
    // Where a row is in the viewport, as wide as its text or the viewport, whichever is wider.
    QRect RowRect(int row) const;
    // Takes the sizes of rows `first` to `last` into the contents' width and the row height.
    void Measure(int first, int last);

    // The tallest and widest rows measured: the height of every row, the contents' width.
    mutable int rowHeight_ = 0;
    int contentsWidth_ = 0;
    // The row under the mouse, which the style may highlight.
    QPersistentModelIndex hover_;
};
