#pragma once

#include <QString>

// Recording a printer for a bug report, and replaying a recording in place of the printer, for
// either program: called once at start-up, before any printer is looked at. Each returns
// empty, or why it cannot start (the file cannot be written or read, or is no recording).
//
// A recording notes every step on the printers (the printers found, each opening, each request
// and answer, the printer going away, the close) in a JSON Lines file, written as it happens;
// see RecordingJson.h and README for the format. It holds the printer's serial number, MAC
// address and identity.
QString StartRecording(const QString& path, const QString& program);
// Closes the recording with the program's exit status. Empty, or the line that says the recording
// is incomplete because a write failed (a full disk): the program then fails too.
QString EndRecording(int status);

// The recorded printers take the place of the real ones through the same link, so the command
// runs as it ran when recorded.
QString StartReplay(const QString& path);
// Once the command has ended: the step at which the program did something other than the
// recording (said in the event log), or what the recording goes on with that the program never
// did. Empty when the replay went as recorded, and without a replay.
QString ReplayDifference();
