#pragma once

#include <sys/types.h>

#include <QByteArray>
#include <QString>
#include <optional>

// Why a file of this type is not read or written as a file: "it is a symbolic link", "it is a
// folder", "it is not a regular file but a device" (a pipe, a socket); empty for a regular file.
QString NoRegularFileReason(mode_t mode);

// The whole of `fileName` when it is a regular file of at most `limit` bytes, for a file anyone
// may hand the technician. Anything else is refused before it is read: a pipe (whose open would
// wait for a writer), a device (/dev/zero never ends, and opening some devices already acts on
// them), a folder, or a file larger than `limit`. Nothing, with `reason` saying why in a few
// words ("it is not a regular file but a pipe", "No such file or directory"), when it cannot be
// read.
std::optional<QByteArray> ReadRegularFile(const QString& fileName, qsizetype limit,
                                          QString& reason);
