#pragma once

#include <QByteArray>
#include <cstdint>

// Request framing: the PJL envelope that switches the printer to ACL, the 16-byte command block
// (00 AC, code, 12 parameter bytes), the data, and the PJL universal exit as trailer. Building is
// kept apart from sending so the exact bytes can be checked without a printer.

// ESC "%-12345X@PJL ENTER LANGUAGE=ACL" CR LF: 34 bytes.
QByteArray PjlEnterAcl();
// ESC "%-12345X": 9 bytes.
QByteArray PjlExit();

inline constexpr int kAclEnvelopeSize = 34;
inline constexpr int kAclBlockSize = 16;
inline constexpr int kAclHeaderSize = kAclEnvelopeSize + kAclBlockSize;  // where data begins

// A text request: the text's length (modulo 65536) in parameter bytes 0-1, big-endian, the
// other ten parameter bytes zero, the text unchanged as data. 59 + text length bytes.
QByteArray BuildAclTextRequest(uint16_t code, const QByteArray& text);

// A block request: the first `count` bytes of `block` straight after the code (its first 12 are
// the parameter bytes, the rest data). A count beyond the block is cut to the block, so no byte
// outside the caller's block is ever sent. 47 + count bytes.
QByteArray BuildAclDataRequest(uint16_t code, const QByteArray& block, uint32_t count);
