#pragma once

#include <QByteArray>
#include <optional>

// The whole of a small file of sysfs or the process tree. Their size shows as 0, so such a file
// is read until its end, but never past `limit` bytes: a runaway file cannot hold the caller.
// Nothing when it cannot be opened or read.
std::optional<QByteArray> ReadSmallFile(const QByteArray& path, qsizetype limit);
