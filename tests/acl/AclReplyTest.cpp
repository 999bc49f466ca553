/*
 * Checks how a raw reply is split: six bytes make three header words, most significant byte first,
 * and what follows is the payload. Replies shorter than the header still decode, with an empty
 * payload. The table covers lengths around that border and payloads with NUL bytes; a last test
 * takes a whole 1024-byte block.
 */
#include <gtest/gtest.h>

#include "acl/AclReply.h"
#include "support/CaseName.h"

namespace {

struct ReplyCase {
    const char* name;
    QByteArray bytes;
    const char* headerLine;
    QByteArray payload;
};

void PrintTo(const ReplyCase& c, std::ostream* os) {
    *os << c.name;
}

class AclReplyDecoding : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(AclReplyDecoding, HeaderWordsAndPayload) {
    const ReplyCase& c = GetParam();
    const AclReply reply = DecodeAclReply(c.bytes.constData(), int(c.bytes.size()));
    // The count takes in the header: PayloadWithNul has 10 bytes, 6 of header and 4 of payload.
    EXPECT_EQ(reply.count, c.bytes.size());
    EXPECT_EQ(AclHeaderLine(reply), c.headerLine);
    EXPECT_EQ(reply.payload.toHex(' '), c.payload.toHex(' '));
}

INSTANTIATE_TEST_SUITE_P(
    Replies, AclReplyDecoding,
    ::testing::Values(
        ReplyCase{"Nothing", {}, "w1=0000 w2=0000 w3=0000", {}},
        // Bytes that never arrived stand as 0 in the header words.
        ReplyCase{"OneByte", QByteArray::fromHex("AB"), "w1=AB00 w2=0000 w3=0000", {}},
        ReplyCase{"FiveBytes", QByteArray::fromHex("0102030405"), "w1=0102 w2=0304 w3=0500", {}},
        ReplyCase{"HeaderOnly", QByteArray::fromHex("00AC00080002"), "w1=00AC w2=0008 w3=0002", {}},
        ReplyCase{"PayloadWithNul", QByteArray::fromHex("123456789ABC41004243"),
                  "w1=1234 w2=5678 w3=9ABC", QByteArray("A\0BC", 4)},
        ReplyCase{"OnePayloadByte", QByteArray::fromHex("FFFFFFFFFFFF00"),
                  "w1=FFFF w2=FFFF w3=FFFF", QByteArray(1, '\0')}),
    CaseName());

TEST(AclReplyDecoding, FullBlockKeepsEveryPayloadByte) {
    QByteArray block(1024, '\0');
    // The values wrap at 256, so the 1018 payload bytes start at 06 and hold every byte value.
    for (int i = 0; i < block.size(); ++i) block[i] = char(i);
    const AclReply reply = DecodeAclReply(block.constData(), int(block.size()));
    EXPECT_EQ(reply.payload, block.mid(6));
}

}  // namespace
