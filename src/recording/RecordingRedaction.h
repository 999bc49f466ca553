#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// A recording made fit to share: every serial number the recording names and every MAC
// address in it (written "00:1B:2C:3D:4E:5F" or with '-') replaced, in the header, the printers
// found, the requests and the answers. Each one gets one stand-in of the same length wherever
// it stands ("SN0001" for the first serial of six characters, "02:00:00:00:00:01" for the first
// MAC address), so the printer's answers keep their lengths and a replay runs as before.
struct RedactedRecording {
    QByteArray text;
    int serials = 0;  // distinct serial numbers replaced
    int macs = 0;     // distinct MAC addresses replaced
    QString error;    // why it is no recording, or a damaged one; the text is empty then
};

// `secretQueries`: names that mark a request whose answer is a serial number of its own (the
// printer's serial number query): its value, the last transfer read before the next request,
// is replaced like a USB serial number.
RedactedRecording RedactRecording(const QByteArray& recording,
                                  const QList<QByteArray>& secretQueries = {});
