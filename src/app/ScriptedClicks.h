#pragma once

#include <QStringList>

// Drives the shown main window without a display: clicks the named buttons one after the other
// (bringing each one's tab to the front), each once the command before it has finished, a
// firmware transfer included. When asked, it then prints the event log, the identity text
// (Memo1) and the settings replies (Memo2) to stdout and ends the event loop with exit code 0
// when every click ran without a dialog, 1 otherwise. A dialog that opens during the clicks (an
// error report, a question, a file chooser) is cancelled and reported on stderr, so nothing
// waits for an answer no one can give. Does nothing when there is nothing to click and no quit
// is asked for.
void StartScriptedClicks(const QStringList& buttonNames, bool quitWhenDone);
