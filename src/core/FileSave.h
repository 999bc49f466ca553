#pragma once

#include <QByteArray>
#include <QString>

// Writes `bytes` as the whole new content of `fileName`: through a temporary file renamed over
// it, so a failed save leaves the earlier file as it was. An existing regular file is replaced
// without a question. A symbolic link under that name is never written through (a link planted
// in a shared folder could name any file of this user), and a device node, pipe, socket or folder
// is never replaced by a regular file (saved as root onto /dev/null, that would break the
// machine): nothing is written then. Throws
// CommandError, naming the file and the reason, when the file cannot be written.
void SaveFileNotThroughLink(const QString& fileName, const QByteArray& bytes);
