#pragma once

#include <QStringList>

// What every window benchmark does before its QApplication: the offscreen platform, unless the
// environment chose another, so that a benchmark runs the same on a desk and over ssh.
void UseOffscreenPlatformUnlessChosen();

// The whole number at `index` of the arguments (a count of rounds, lines, reports ...), at least
// 1, or `fallback` when it is not given.
int CountArgument(const QStringList& arguments, int index, int fallback);
