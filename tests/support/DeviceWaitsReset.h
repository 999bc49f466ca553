#pragma once

#include "usb/DeviceIo.h"

// The device waits a test runs with, for as long as this lives: made, it sets the given waits;
// gone, it gives back the waits it found (also after a test changed them).
class DeviceWaitsReset {
public:
    explicit DeviceWaitsReset(DeviceWaits waits = {kReadWait, kWriteWait})
        : foundWaits_(SetDeviceWaits(waits)) {}
    ~DeviceWaitsReset() { SetDeviceWaits(foundWaits_); }
    DeviceWaitsReset(const DeviceWaitsReset&) = delete;
    DeviceWaitsReset& operator=(const DeviceWaitsReset&) = delete;

private:
    DeviceWaits foundWaits_;
};
