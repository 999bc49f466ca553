/*
 * Construction only stores the parent and setup; get() does the building.
 */
#include "app/LazyFileDialog.h"

#include <QFileDialog>

LazyFileDialog::LazyFileDialog(QWidget* parent, Setup setup)
    : parent_(parent), setup_(std::move(setup)) {}

QFileDialog* LazyFileDialog::get() const {
    // Null again if the dialog was deleted, so another is built.
    if (dialog_.isNull()) {
        dialog_ = new QFileDialog(parent_);
        setup_(dialog_);
    }
    return dialog_;
}
