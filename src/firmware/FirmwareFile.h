#pragma once

#include <QString>
#include <cstdint>
#include <memory>

#include "core/ByteStream.h"
#include "core/RunContext.h"
#include "firmware/Inflate.h"

// A firmware file is either a packed ".fwr" file or a raw image that is sent unchanged.
//
// Layout of a ".fwr" file:
//   0      "$FWR"
//   4      00 00       the packed stream's two header bytes, stored blanked
//   6      the rest of a zlib stream: deflate data of the image, then its Adler-32
//   L      "$PSN"      start of the trailer; L is the offset of the last "$" in the file
//   L + 4  trailer body up to the end of the file, never part of the image
//
// The upgrade command runs, on the window's thread, with `image` the loaded file:
//
//   if (IsFwrFile(*image, fileName)) {
//       int32_t payloadEnd = kNoPayloadEnd;
//       FindPayloadEnd(*image, payloadEnd);
//       if (!ExtractFirmware(context, image, payloadEnd)) { context.Log("Extract error!", 0); ... }
//   }
//
// A ".fwr" file without a "$PSN" trailer has no payload end: FindPayloadEnd leaves kNoPayloadEnd,
// and ExtractFirmware rejects it like a file with a bad header, so the technician sees
// "Extract error!" rather than a half-guessed image being sent to the printer.

// The payload end of a file without a trailer.
inline constexpr int32_t kNoPayloadEnd = -1;

// True when the name's extension (from the last "." of its last path component) is exactly
// ".fwr", letter case included.
bool HasFwrName(const QString& fileName);

// True when the file has a ".fwr" name (HasFwrName) and the image starts with "$FWR".
bool IsFwrFile(const ByteStream& image, const QString& fileName);

// Finds the last "$" of the image. When "$PSN" starts there, sets `payloadEnd` to its offset and
// returns true; otherwise sets `payloadEnd` to kNoPayloadEnd and returns false (an earlier
// "$PSN" is never looked for).
bool FindPayloadEnd(const ByteStream& image, int32_t& payloadEnd);

// Logs "Extract firmware" in `context`, then turns the ".fwr" file loaded in `image` into the image
// to send: the stream from offset 4 up to `payloadEnd`, its header bytes restored, inflated and
// followed by 8 zero bytes. Returns false, leaving `image` as it was, when the stored header bytes
// are not both zero or `payloadEnd` is not a payload end of the loaded file (kNoPayloadEnd among
// them). An inflate failure throws CommandError (see InflateStream); `image` then holds what was
// inflated before it. The window (the context's wait hook) catches up once the inflate is done.
bool ExtractFirmware(const RunContext& context, std::unique_ptr<ByteStream>& image,
                     int32_t payloadEnd, qsizetype imageLimit = kMaxInflatedImageSize);

// The hidden upgrade's own reading of a ".fwr" file: everything after "$FWR" is the stream, its
// trailer included; a stream whose header bytes are blanked is inflated whole (header restored,
// 8 zero bytes after it), any other goes as it is. False, leaving `image` as it was, when the
// file does not start with "$FWR". An inflate failure throws CommandError.
bool UnpackWholeFwrFile(const RunContext& context, std::unique_ptr<ByteStream>& image);
