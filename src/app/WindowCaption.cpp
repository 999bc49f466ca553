/*
 * Rebuilds the whole window title on each change, so a new suffix replaces the last one.
 */
#include "app/WindowCaption.h"

#include <algorithm>

#include "app/TForm1.h"
#include "core/ProgramVersion.h"

QString FileNamePart(const QString& path) {
    const qsizetype lastSeparator =
        std::max({path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'), path.lastIndexOf(u':')});
    // Without a separator the maximum is -1, so mid(0) keeps everything; "C:\fw\a.bin" gives 5,
    // hence "a.bin".
    return path.mid(lastSeparator + 1);
}

QString FileCaptionSuffix(const QString& path) {
    return QStringLiteral(" [") + FileNamePart(path) + QStringLiteral("]");
}

QString ProgressCaptionSuffix(int percent) {
    return QStringLiteral(" (") + QString::number(percent) + QStringLiteral("%)");
}

void SetCaptionSuffix(const QString& suffix) {
    // Without a window the call does nothing.
    if (Form1 != nullptr)
        Form1->setWindowTitle(QString::fromLatin1(kApplicationTitle) + suffix);
}

void ResetCaption() {
    SetCaptionSuffix(QString());
}
