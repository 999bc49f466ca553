#pragma once

#include <QByteArray>
#include <cstdint>

// One reply block from the printer: three 16-bit big-endian header words, then the payload.
// The header words are only traced; nothing checks them against the payload.
struct AclReply {
    int count = 0;  // bytes received
    // Bytes of the header that did not arrive (a reply shorter than 6 bytes) count as 0.
    uint16_t w1 = 0;
    uint16_t w2 = 0;
    uint16_t w3 = 0;
    QByteArray payload;  // bytes 6 .. count-1, NUL bytes kept; empty for 6 bytes or fewer
};

AclReply DecodeAclReply(const char* bytes, int count);

// "w1=XXXX w2=XXXX w3=XXXX", four upper-case hexadecimal digits each.
QByteArray AclHeaderLine(const AclReply& reply);
