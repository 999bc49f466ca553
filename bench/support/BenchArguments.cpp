/*
 * Prepares a benchmark's platform setting and reads its counts; an argument that is no number
 * counts as 1.
 */
#include "BenchArguments.h"

#include <QtGlobal>
#include <algorithm>

void UseOffscreenPlatformUnlessChosen() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

int CountArgument(const QStringList& arguments, int index, int fallback) {
    return arguments.size() > index ? std::max(1, arguments[index].toInt()) : fallback;
}
