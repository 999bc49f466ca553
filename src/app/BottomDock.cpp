/*
 * Keeps a stack of controls at the bottom of a page by watching the page's resize events and
 * placing the stack again after each one.
 */
#include "app/BottomDock.h"

#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace {

class BottomDock : public QObject {
public:
    BottomDock(QWidget* page, const QList<QWidget*>& fromBottomUp) : QObject(page), page_(page) {
        // Heights are noted once, before the first placing, so later layouts cannot change them.
        for (QWidget* control : fromBottomUp) docked_.append({control, control->height()});
        page->installEventFilter(this);
        Restack();
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == page_ && event->type() == QEvent::Resize)
            Restack();
        // The page still handles its own resize.
        return false;
    }

private:
    struct Docked {
        // Turns null when the control is deleted, so Restack skips it and leaves no gap.
        QPointer<QWidget> control;
        int height;
    };

    void Restack() {
        int bottom = page_->height();
        for (const Docked& docked : docked_) {
            if (docked.control == nullptr)
                continue;
            // On a page 400 high, heights 20 and 30 give tops at 380 and 350.
            bottom -= docked.height;
            docked.control->setGeometry(0, bottom, page_->width(), docked.height);
        }
    }

    QWidget* page_;
    QList<Docked> docked_;
};

}  // namespace

void DockToBottom(QWidget* page, const QList<QWidget*>& fromBottomUp) {
    new BottomDock(page, fromBottomUp);  // owned by the page
}
