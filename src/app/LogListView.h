#pragma once

#include <QString>

class QListWidget;

// Shows one event-log call in the window's list: a non-empty line is appended, with its whole
// text as its hint (tooltip); then, for every call, the last line becomes the only selected one
// and is scrolled into view, so the newest message is always in sight even after the technician
// selected older lines.
void ShowLogLine(QListWidget* list, const QString& line);
