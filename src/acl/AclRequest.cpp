/*
 * Builds the complete byte sequence of a request: the PJL switch into ACL, the 00 AC marker with
 * the command code, the command's own bytes, and the exit sequence. Both builders share the same
 * start and end and differ only in what goes between.
 */
#include "acl/AclRequest.h"

#include <algorithm>

namespace {

constexpr char kEnterAcl[] = "\x1b%-12345X@PJL ENTER LANGUAGE=ACL\r\n";
constexpr char kExit[] = "\x1b%-12345X";

void AppendBigEndian16(QByteArray& out, uint16_t value) {
    out.append(static_cast<char>(value >> 8));
    out.append(static_cast<char>(value & 0xFF));
}

QByteArray BlockStart(uint16_t code) {
    QByteArray out = PjlEnterAcl();
    out.append('\0');
    out.append('\xAC');
    AppendBigEndian16(out, code);
    return out;
}

}  // namespace

QByteArray PjlEnterAcl() {
    // The size less one leaves out the literal's ending NUL, which must not be sent.
    return QByteArray(kEnterAcl, sizeof kEnterAcl - 1);
}

QByteArray PjlExit() {
    return QByteArray(kExit, sizeof kExit - 1);
}

QByteArray BuildAclTextRequest(uint16_t code, const QByteArray& text) {
    QByteArray request = BlockStart(code);
    AppendBigEndian16(request, static_cast<uint16_t>(text.size() & 0xFFFF));
    // With the two length bytes these complete the twelve parameter bytes; a 300-byte text starts
    // them with 01 2C.
    request.append(10, '\0');
    request.append(text);
    request.append(PjlExit());
    return request;
}

QByteArray BuildAclDataRequest(uint16_t code, const QByteArray& block, uint32_t count) {
    // Capped at the block's size, so a larger count never reads past its end.
    const qsizetype sent = std::min<qsizetype>(count, block.size());
    QByteArray request = BlockStart(code);
    request.append(block.constData(), sent);
    request.append(PjlExit());
    return request;
}
