#pragma once

#include <QByteArray>

// Finds the first USB printer, checks its vendor, notes boot-loader mode and opens it into
// PrinterHandle. False (with the reason in the event log) when there is none, it is another
// vendor's, or it cannot be opened.
bool ConnectPrinter();

// Whether a device path from discovery names one of our vendors' USB ids. Case-sensitive: the
// ids are lower-case hexadecimal in every path discovery builds.
bool IsAcceptedVendorPath(const QByteArray& path);
