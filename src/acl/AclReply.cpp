/*
 * Splits a raw reply block into header words and payload, and formats those words for the trace.
 */
#include "acl/AclReply.h"

namespace {

uint16_t WordAt(const char* bytes, int count, int offset) {
    const auto byteAt = [&](int i) -> uint16_t {
        // Bytes past the count read as 0, so a reply of 12 34 56 gives w1=1234, w2=5600, w3=0000.
        // The unsigned cast keeps bytes from 0x80 up from sign-extending into the word.
        return i < count ? static_cast<unsigned char>(bytes[i]) : 0;
    };
    return static_cast<uint16_t>(byteAt(offset) << 8 | byteAt(offset + 1));
}

QByteArray Hex4(uint16_t word) {
    return QByteArray::number(word, 16).toUpper().rightJustified(4, '0');
}

}  // namespace

AclReply DecodeAclReply(const char* bytes, int count) {
    AclReply reply;
    reply.count = count > 0 ? count : 0;
    reply.w1 = WordAt(bytes, reply.count, 0);
    reply.w2 = WordAt(bytes, reply.count, 2);
    reply.w3 = WordAt(bytes, reply.count, 4);
    if (reply.count > 6)
        reply.payload = QByteArray(bytes + 6, reply.count - 6);
    return reply;
}

QByteArray AclHeaderLine(const AclReply& reply) {
    return "w1=" + Hex4(reply.w1) + " w2=" + Hex4(reply.w2) + " w3=" + Hex4(reply.w3);
}
