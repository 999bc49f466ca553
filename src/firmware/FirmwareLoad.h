#pragma once

#include <QString>
#include <memory>

#include "app/SharedState.h"

// Reads a whole firmware file into a new in-memory stream. A file that cannot be opened or read
// completely throws CommandError naming the file and the reason: an image is never cut short.
std::unique_ptr<ByteStream> LoadFirmwareFile(const QString& fileName);
