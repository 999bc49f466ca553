#pragma once

#include <QByteArray>
#include <QCryptographicHash>

// What the printer side of the firmware transfer check answers for each image it received,
// once the host asks with the query byte.

inline constexpr char kImageQuery = '?';

inline QByteArray ImageSummary(qsizetype size, const QByteArray& sha256) {
    return "size=" + QByteArray::number(size) + " sha256=" + sha256.toHex();
}

inline QByteArray ImageSummary(const QByteArray& image) {
    return ImageSummary(image.size(), QCryptographicHash::hash(image, QCryptographicHash::Sha256));
}
