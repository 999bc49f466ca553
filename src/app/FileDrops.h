#pragma once

#include <QStringList>
#include <functional>

class QMimeData;
class QWidget;

// The local files a drag carries, in the order the platform delivers them; empty when it
// carries none (only text, or addresses that are not local files).
QStringList LocalFiles(const QMimeData* mime);

// Makes the controls of `window` hand a drag of local files to `drop` instead of taking it
// themselves: a text box or an editable combo box would otherwise insert the file's address as
// text, and the firmware file the technician dropped would never be chosen. Drags of text still
// reach the controls. Covers the controls the window holds now; `window` itself keeps its own
// drag and drop events.
void RouteFileDropsTo(QWidget* window, std::function<void(const QStringList& files)> drop);
