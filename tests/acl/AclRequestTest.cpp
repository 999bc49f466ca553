/*
 * Compares built requests with worked examples byte for byte, then checks the catalogue their
 * parameters come from. A request is a 34-byte envelope, a 16-byte block, optional data and a
 * 9-byte trailer; the block holds 00 AC, the command code and 12 parameter bytes. Text requests
 * put the text's length into the first two parameter bytes, while data requests take the 12 bytes
 * and any data from one buffer that the caller fills, cut to a count.
 */
#include <gtest/gtest.h>

#include "acl/AclCommand.h"
#include "acl/AclRequest.h"
#include "acl/OidValues.h"
#include "support/CaseName.h"

namespace {

const QByteArray kEnvelope = QByteArray::fromHex(
    "1B 25 2D 31 32 33 34 35 58 40 50 4A 4C 20 45 4E 54 45 52 20 4C 41 4E 47 55 41 47 45 3D 41 "
    "43 4C 0D 0A");
const QByteArray kTrailer = QByteArray::fromHex("1B 25 2D 31 32 33 34 35 58");

// blockHex carries the 16 bytes in full, so the expected code and parameters are written out by
// hand and not computed by the code under test.
QByteArray Framed(const char* blockHex, const QByteArray& data = {}) {
    return kEnvelope + QByteArray::fromHex(blockHex) + data + kTrailer;
}

struct RequestCase {
    const char* name;
    QByteArray request;
    QByteArray expected;
};

void PrintTo(const RequestCase& c, std::ostream* os) {
    *os << c.name;
}

class AclRequestBytes : public ::testing::TestWithParam<RequestCase> {};

TEST_P(AclRequestBytes, MatchByteForByte) {
    EXPECT_EQ(GetParam().request.toHex(' '), GetParam().expected.toHex(' '));
}

const QByteArray kBlock0001 = AclParameterBytes(AclCommand::ModelBlock);
const QByteArray kVersionPath = "/etc/version";

// In the text cases the parameter bytes give the length: the 40-character query yields 00 28, the
// 28-character assignment 00 1C. In the data cases the last argument is an upper limit: 12 of 256
// bytes are sent in OnlyCountBytesOfALongBlock, and 4096 over a 12-byte block sends just the 12.
// ClearPageCounters gives 00 01 although 99 is passed, so its parameter does not follow the
// argument.
INSTANTIATE_TEST_SUITE_P(
    WorkedRequests, AclRequestBytes,
    ::testing::Values(
        RequestCase{"OidQueryOfFirmwareVersion",
                    BuildAclTextRequest(0xFF21, OidQueryText("OID_PLATFORM_FW_VERSION")),
                    Framed("00 AC FF 21 00 28 00 00 00 00 00 00 00 00 00 00",
                           "<!--#ssi IDr OID_PLATFORM_FW_VERSION -->")},
        RequestCase{"EmptyAssignment", BuildAclTextRequest(0xFF20, ""),
                    Framed("00 AC FF 20 00 00 00 00 00 00 00 00 00 00 00 00")},
        RequestCase{"LanguageCodeAssignment",
                    BuildAclTextRequest(0xFF20, "OID_PLATFORM_LANGUAGE_CODE=2"),
                    Framed("00 AC FF 20 00 1C 00 00 00 00 00 00 00 00 00 00",
                           "OID_PLATFORM_LANGUAGE_CODE=2")},
        RequestCase{"ModelBlock", BuildAclDataRequest(0xFF11, kBlock0001, 12),
                    Framed("00 AC FF 11 00 01 00 00 00 00 00 00 00 00 00 00")},
        RequestCase{"OnlyCountBytesOfALongBlock",
                    BuildAclDataRequest(0xFF11, kBlock0001 + QByteArray(244, '\x55'), 12),
                    Framed("00 AC FF 11 00 01 00 00 00 00 00 00 00 00 00 00")},
        RequestCase{
            "VersionFileRead",
            BuildAclDataRequest(0xFF13, AclParameterBytes(AclCommand::ReadFile, 12) + kVersionPath,
                                24),
            Framed("00 AC FF 13 00 0C 00 00 00 00 00 00 00 00 00 00", kVersionPath)},
        RequestCase{"CountBeyondTheBlockSendsOnlyTheBlock",
                    BuildAclDataRequest(0xFF85, AclParameterBytes(AclCommand::MemoryBlock), 4096),
                    Framed("00 AC FF 85 00 00 00 00 00 00 00 00 00 00 00 00")},
        RequestCase{
            "SleepTime15",
            BuildAclDataRequest(0xFF82, AclParameterBytes(AclCommand::SetSleepTime, 15), 12),
            Framed("00 AC FF 82 00 0F 00 00 00 00 00 00 00 00 00 00")},
        RequestCase{
            "InternalPage3",
            BuildAclDataRequest(0xFF84, AclParameterBytes(AclCommand::PrintInternalPage, 3), 12),
            Framed("00 AC FF 84 00 03 00 00 00 00 00 00 00 00 00 00")},
        RequestCase{
            "ClearPageCounters",
            BuildAclDataRequest(0xFF00, AclParameterBytes(AclCommand::ClearPageCounters, 99), 12),
            Framed("00 AC FF 00 00 01 00 00 00 00 00 00 00 00 00 00")},
        RequestCase{"BuildBlock",
                    BuildAclDataRequest(0x0008, AclParameterBytes(AclCommand::BuildBlock), 12),
                    Framed("00 AC 00 08 00 01 00 00 00 00 00 00 00 00 00 00")}),
    CaseName());

TEST(AclRequest, WorkedLengths) {
    // Without data 34 + 16 + 9 = 59 bytes; the 40-character query makes it 99.
    EXPECT_EQ(BuildAclTextRequest(0xFF21, OidQueryText("OID_PLATFORM_FW_VERSION")).size(), 99);
    EXPECT_EQ(BuildAclDataRequest(0xFF11, kBlock0001, 12).size(), 59);
    EXPECT_EQ(BuildAclTextRequest(0xFF20, "").size(), 59);
}

TEST(AclRequest, TextLengthIsBigEndianModulo65536) {
    const QByteArray request300 = BuildAclTextRequest(0xFF20, QByteArray(300, 'x'));
    // The length sits at offset 38: 34 bytes of envelope, then four of 00 AC and code. 300 is
    // 0x012C, and 65541 keeps only 5.
    EXPECT_EQ(request300.mid(38, 2).toHex(), "012c");
    EXPECT_EQ(request300.size(), 359);
    EXPECT_EQ(BuildAclTextRequest(0xFF20, QByteArray(65536 + 5, 'x')).mid(38, 2).toHex(), "0005");
}

TEST(AclRequest, TextWithNulBytesTravelsUnchanged) {
    const QByteArray text("A\0B", 3);
    // Data starts at offset 50, after envelope and block.
    EXPECT_EQ(BuildAclTextRequest(0xFF20, text).mid(50, 3), text);
}

TEST(AclCatalogue, EveryCodeIsListedOnce) {
    for (const AclCommandInfo& info : kAclCatalogue) {
        // Comparing addresses catches a code used twice: the lookup gives one entry per code, so
        // the other row would fail.
        EXPECT_EQ(FindAclCommand(AclCode(info.command)), &info);
    }
    EXPECT_EQ(FindAclCommand(0x1234), nullptr);
}

TEST(AclCatalogue, TextCommandsHaveNoParameterBlock) {
    EXPECT_THROW(AclParameterBytes(AclCommand::QueryOid), std::logic_error);
}

TEST(AclCatalogue, VariableParameterKeepsItsLow8Bits) {
    // The settings tab hands in the low 8 bits of what the technician typed (300 -> 0x2C).
    EXPECT_EQ(AclParameterBytes(AclCommand::SetSleepTime, uint8_t(300)).toHex(),
              "002c00000000000000000000");
    // -1 becomes 255, or FF, in the second parameter byte.
    EXPECT_EQ(AclParameterBytes(AclCommand::PrintInternalPage, uint8_t(-1)).toHex(),
              "00ff00000000000000000000");
}

}  // namespace
