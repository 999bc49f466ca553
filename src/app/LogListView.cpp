#include "app/LogListView.h"

#include <QItemSelectionModel>
#include <QListWidget>

void ShowLogLine(QListWidget* list, const QString& line) {
    if (!line.isEmpty())
        list->addItem(line);
    const int last = list->count() - 1;
    if (last < 0)
        return;
    list->setCurrentRow(last, QItemSelectionModel::ClearAndSelect);
    list->scrollToItem(list->item(last), QAbstractItemView::EnsureVisible);
}
