/*
 * Catches drags of local files before a window's controls see them and hands the paths to one
 * callback. An event filter on each control does this, and drags without local files pass through
 * untouched.
 */
#include "app/FileDrops.h"

#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

namespace {

class FileDropRouter : public QObject {
public:
    FileDropRouter(QWidget* window, std::function<void(const QStringList&)> drop)
        : QObject(window), drop_(std::move(drop)) {
        // The search covers nested children too, but controls added later get no filter.
        for (QWidget* control : window->findChildren<QWidget*>()) {
            // Dialogs and menus the window owns are windows of their own: not drop targets.
            if (control->window() == window)
                control->installEventFilter(this);
        }
    }

    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
            return false;
        // Enter and move events derive from QDropEvent, so the cast holds for all three types.
        auto* drag = static_cast<QDropEvent*>(event);
        const QStringList files = LocalFiles(drag->mimeData());
        if (files.isEmpty())
            return false;
        // Enter and move are accepted as well, since a drop only arrives where the drag was
        // accepted.
        drag->acceptProposedAction();
        if (type == QEvent::Drop)
            drop_(files);
        // Stops the event here, so the control does not insert the address as text.
        return true;
    }

private:
    std::function<void(const QStringList&)> drop_;
};

}  // namespace

QStringList LocalFiles(const QMimeData* mime) {
    QStringList files;
    if (mime == nullptr)
        return files;
    for (const QUrl& url : mime->urls()) {
        if (url.isLocalFile())
            files.append(url.toLocalFile());
    }
    return files;
}

void RouteFileDropsTo(QWidget* window, std::function<void(const QStringList& files)> drop) {
    new FileDropRouter(window, std::move(drop));  // owned by the window
}
