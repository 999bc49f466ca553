#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// The image both transfer benchmarks send: whole firmware blocks (as dd sends them, so every way
// makes the same writes) of bytes that are not all alike, and the same bytes in a file for dd.
struct SampleImageFile {
    QByteArray bytes;  // empty when `mebibytes` is less than one block
    QString path;      // empty when the file could not be written
};

// Makes the image of about `mebibytes` and writes it to "image.bin" in `dir`.
SampleImageFile MakeSampleImageFile(double mebibytes, const QTemporaryDir& dir);
