#pragma once

#include <QPoint>
#include <QRect>

class QWidget;

// Where a window's frame goes so that all of it is on the free area of its screen (the area
// without panels and docks). A frame that already fits stays where it is; otherwise it moves
// just enough along each edge it crosses, never more. A frame wider or taller than the area
// keeps its left or top edge on it, so the title bar and the first controls stay in reach.
// Both rectangles are in the same (logical) pixels; the result is the frame's new top left.
QPoint PlaceOnScreen(const QRect& frame, const QRect& available);

// Applies PlaceOnScreen to `window` when it is first shown, on the screen it opens on, with its
// window frame included, and once more when the window manager first reports that frame (it
// is not known before the window appears on some systems). The window is never resized, and
// where the technician moves it afterwards is left alone.
void KeepOnScreenWhenShown(QWidget* window);
