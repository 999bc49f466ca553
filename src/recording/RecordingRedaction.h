#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// A recording made fit to share: every serial number the recording names and every MAC address
// in it replaced, in the header, the printers found, the requests and the answers. The secrets
// are the values as the recording holds them: the USB serial numbers, the printer's answers to
// its serial number and MAC address queries, and any address written "00:1B:2C:3D:4E:5F" or
// with '-'. A MAC address is replaced in the printer's own form and in the usual others
// ("001B2C3D4E5F", "001B.2C3D.4E5F"); a serial number of fewer than four characters only where
// it stands whole, since elsewhere those bytes are mostly something else. Each one gets one
// stand-in of the same length and form wherever it stands ("SN0001" for the first serial of
// six characters, "02:00:00:00:00:01" for the first MAC address), so the printer's answers
// keep their lengths and a replay runs as before.
struct RedactedRecording {
    QByteArray text;
    // Distinct serial numbers and MAC addresses replaced; a stand-in of an earlier redaction is
    // not counted, so a recording redacted again says that nothing was left.
    int serials = 0;
    int macs = 0;
    QString error;  // why it is no recording, or a damaged one; the text is empty then
};

// `serialQueries`, `macQueries`: names that mark a request whose answer is a serial number of
// its own (the printer's serial number query) or a MAC address: its value, the transfer read
// after the reply, is replaced in all its forms.
RedactedRecording RedactRecording(const QByteArray& recording,
                                  const QList<QByteArray>& serialQueries = {},
                                  const QList<QByteArray>& macQueries = {});
