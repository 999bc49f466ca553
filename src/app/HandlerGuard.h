#pragma once

#include <functional>

class QWidget;

// Runs one event handler. An exception that leaves it ends that command only: its text is
// shown in a modal error box over `parent` and the event loop goes on. Clean-up that the
// handler holds in scope guards has already run when the box appears.
void RunGuarded(QWidget* parent, const std::function<void()>& handler);
