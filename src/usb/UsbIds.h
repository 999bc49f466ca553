#pragma once

#include <QByteArray>

// The USB ids of the printers this tool serves, as discovery writes them into a device path
// ("...#vid_232b&pid_4a10"): lower-case hexadecimal, so the checks below compare exactly.

// The two vendor ids the printers come with; the first is the one the hidden upgrade accepts.
inline constexpr char kVendorId[] = "232b";
inline constexpr char kSecondVendorId[] = "1286";
// The product id a printer reports while its boot-loader waits for firmware.
inline constexpr char kBootLoaderProductId[] = "0ec2";

// Whether a device path names one of the two vendor ids.
inline bool IsAcceptedVendorPath(const QByteArray& path) {
    return path.contains(QByteArray("vid_") + kVendorId) ||
           path.contains(QByteArray("vid_") + kSecondVendorId);
}

// Whether a device path names the printers' own vendor id (the hidden upgrade accepts no other).
inline bool IsOwnVendorPath(const QByteArray& path) {
    return path.contains(QByteArray("vid_") + kVendorId);
}

// Whether a device path names a printer in boot-loader mode.
inline bool IsBootLoaderPath(const QByteArray& path) {
    return path.contains(QByteArray("pid_") + kBootLoaderProductId);
}
