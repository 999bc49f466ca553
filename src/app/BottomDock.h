#pragma once

#include <QList>

class QWidget;

// Keeps controls docked to the bottom edge of their page at the page's full width, stacked
// upwards in the given order, each at the height it has now. The window keeps its design
// layout whatever size the tab control gives its pages (fonts, styles, a resized window).
void DockToBottom(QWidget* page, const QList<QWidget*>& fromBottomUp);
