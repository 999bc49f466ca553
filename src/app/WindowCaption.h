#pragma once

#include <QString>

// The main window's caption: always the application title, alone or with one suffix (the
// firmware file that is waiting, or the progress of a transfer).

// What follows the last "/", "\" or drive colon of a path; the whole text when there is none.
QString FileNamePart(const QString& path);

// " [" + file-name part + "]": names the firmware file the next upgrade will send.
QString FileCaptionSuffix(const QString& path);

// " (" + percent + "%)": the progress of a firmware transfer.
QString ProgressCaptionSuffix(int percent);

// Sets Form1's caption to the application title followed by `suffix`.
void SetCaptionSuffix(const QString& suffix);

// Sets Form1's caption back to the bare application title.
void ResetCaption();
