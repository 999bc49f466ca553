#pragma once

#include <QStringList>

// Drives the shown main window without a display: clicks the named buttons one after the other
// (bringing each one's tab to the front), each once the command before it has finished, a
// firmware transfer included. A dialog that opens during the clicks (an error report, a
// question, a file chooser) is cancelled and reported on stderr, so nothing waits for an answer
// no one can give. A termination signal ends the clicking.
//
// When asked to quit when done, it writes the event log to stdout line by line as it is written,
// then, after the clicks, the identity text (Memo1) and the settings replies (Memo2), and ends
// the event loop with exit code 0 when every clicked command ended as it should (Get Printer ID
// read the identity text, Upgrade Firmware sent the whole image, a settings command reached the
// printer) without a dialog, 1 otherwise; what went wrong is said on stderr. Does nothing when
// there is nothing to click and no quit is asked for.
void StartScriptedClicks(const QStringList& buttonNames, bool quitWhenDone);
