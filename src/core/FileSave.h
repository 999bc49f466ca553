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

// A file written as it happens, a piece at a time (a recording of the steps on a printer), under
// a name that may already stand for a file. The same names are refused as by
// SaveFileNotThroughLink. The file is made new beside the name and takes it once its first bytes
// are in it, so an earlier file under the name (and any other name of that file) is never written
// into, and a file that could not be begun leaves the earlier one as it was. Each piece goes to
// the system as it is appended: a program that ends unexpectedly leaves all it appended before.
class GrowingFile {
public:
    GrowingFile() = default;
    GrowingFile(const GrowingFile&) = delete;
    GrowingFile& operator=(const GrowingFile&) = delete;
    ~GrowingFile();

    // Empty, or why the file cannot be written ("it is a symbolic link", "No space left on
    // device").
    QString Create(const QString& fileName, const QByteArray& first);
    // Once a write failed (a full disk), nothing more is written: the file ends where it was cut.
    void Append(const QByteArray& bytes);
    // Why the first write that failed failed; empty while every piece reached the file.
    QString Failure() const { return failure_; }

private:
    int fd_ = -1;
    QString failure_;
};
