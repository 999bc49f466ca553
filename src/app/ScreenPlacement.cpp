#include "app/ScreenPlacement.h"

#include <QEvent>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace {

// One axis: the start of a span of `length` kept within [first, first + room).
int PlaceOnAxis(int start, int length, int first, int room) {
    const int last = first + room - length;  // the latest start at which the span still fits
    return std::max(std::min(start, last), first);
}

class PlacementOnShow : public QObject {
public:
    explicit PlacementOnShow(QWidget* window) : QObject(window), window_(window) {
        window->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != window_ || done_)
            return false;
        if (event->type() == QEvent::Show) {
            Place();
        } else if (event->type() == QEvent::Move && FrameKnown()) {
            // The window manager has framed the window: the frame now counts as well.
            Place();
        }
        return false;
    }

private:
    // A window without a frame of its own has nothing more to wait for.
    bool FrameKnown() const {
        return window_->frameGeometry() != window_->geometry() ||
               window_->windowFlags().testFlag(Qt::FramelessWindowHint);
    }

    void Place() {
        const bool final = FrameKnown();
        if (const QScreen* screen = window_->screen()) {
            const QPoint place =
                PlaceOnScreen(window_->frameGeometry(), screen->availableGeometry());
            if (place != window_->pos())
                window_->move(place);
        }
        if (final && !done_) {
            done_ = true;
            window_->removeEventFilter(this);
            deleteLater();
        }
    }

    QWidget* window_;
    bool done_ = false;
};

}  // namespace

QPoint PlaceOnScreen(const QRect& frame, const QRect& available) {
    return {PlaceOnAxis(frame.left(), frame.width(), available.left(), available.width()),
            PlaceOnAxis(frame.top(), frame.height(), available.top(), available.height())};
}

void KeepOnScreenWhenShown(QWidget* window) {
    new PlacementOnShow(window);  // owned by the window
}
