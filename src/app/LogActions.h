#pragma once

#include <QByteArray>
#include <QString>

class QListWidget;

// The event log's commands, so that a technician can read the log whole and hand it on: in the
// list's context menu, and as the usual shortcuts while the list has the focus.
//   Copy (Ctrl+C)  the selected lines to the clipboard
//   Select All (Ctrl+A)
//   Save Log...    every line to a text file chosen in a save dialog of its own ("SaveDialog2",
//                  a child of the log's window, built the first time it is needed)
//   Open Upgrade History Folder
//                  the folder of the upgrade history (UpgradeHistory.h) in the desktop's file
//                  manager, made (owner-only) when it is missing
// Errors of Save Log... and of opening the folder end that command only and are reported in a
// message box.
void AddLogActions(QListWidget* log);

// The selected lines, top to bottom, joined by line feeds: what Copy puts on the clipboard.
QString SelectedLogLines(const QListWidget* log);

// Every line as the list shows it, each followed by CR LF like the identity file, in UTF-8:
// the contents of a saved log.
QByteArray LogFileContents(const QListWidget* log);
