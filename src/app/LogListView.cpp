#include "app/LogListView.h"

#include <QItemSelectionModel>
#include <QListWidget>

void ShowLogLine(QListWidget* list, const QString& line) {
    if (!line.isEmpty()) {
        auto* item = new QListWidgetItem(line);
        // The hint shows the whole line as well, on one line where the screen has room.
        item->setToolTip(line);
        list->addItem(item);
    }
    const int last = list->count() - 1;
    if (last < 0)
        return;
    list->setCurrentRow(last, QItemSelectionModel::ClearAndSelect);
    // The view's own scrollTo: QListWidget::scrollToItem would go past the event log's list to
    // QListView's layout, which that list does not keep.
    list->scrollTo(list->model()->index(last, 0), QAbstractItemView::EnsureVisible);
}
