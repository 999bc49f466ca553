/*
 * Checks how the identity fields become one line of text, and the encoders and the file name that
 * go with it. Four fields joined by "::" form the core; the text adds "$SIG", the MD5 of that
 * core, the other four fields and a closing "5.2".
 */
#include <gtest/gtest.h>

#include "identity/IdentityText.h"

namespace {

// The values are given by position, so they must follow the order of the members of
// IdentityFields.
IdentityFields WorkedExample() {
    return {"TEST000123", "7A21", "00:11:22:33:44:55", "V1.2.3",
            "B17",        "128",  "Laser Printer X1",  "E1.0"};
}

TEST(IdentityText, WorkedExampleMatchesAnIndependentEncoding) {
    // Digest and Base64 computed outside the program (Python's hashlib and base64).
    const QByteArray core = IdentityCore(WorkedExample());
    EXPECT_EQ(core, "TEST000123::7A21::00:11:22:33:44:55::V1.2.3");
    EXPECT_EQ(core.size(), 43);
    const QByteArray text = IdentityText(WorkedExample());
    EXPECT_EQ(text,
              "TEST000123::7A21::00:11:22:33:44:55::V1.2.3$SIG05ef5194600f44674bca89881f053c28"
              "::B17::128::Laser Printer X1::E1.0::5.2");
    // 43 bytes of core, 4 of "$SIG", 32 hex digits and 39 for the remaining fields with their
    // separators make 118.
    EXPECT_EQ(text.size(), 118);
    EXPECT_EQ(Base64Encode(text),
              "VEVTVDAwMDEyMzo6N0EyMTo6MDA6MTE6MjI6MzM6NDQ6NTU6OlYxLjIuMyRTSUcwNWVmNTE5NDYwMGY0NDY3"
              "NGJjYTg5ODgxZjA1M2MyODo6QjE3OjoxMjg6Okxhc2VyIFByaW50ZXIgWDE6OkUxLjA6OjUuMg==");
}

TEST(IdentityText, TrimsTheFirstSixFieldsOnlyAndKeepsEmptyOnes) {
    IdentityFields fields = WorkedExample();
    fields.serialNumber = "TEST00012 ";
    fields.macAddress = "\t00:11\r\n";
    fields.firmwareVersion = "";
    // The explicit length keeps the zero byte in the array; trimming then has to remove it,
    // leaving "64". The same byte at the end of engineVersion must stay.
    fields.memorySize = QByteArray("64\0", 3);
    fields.printName = "Laser\r\n";
    fields.engineVersion = QByteArray(" E1\0", 4);
    const QByteArray core = "TEST00012::7A21::00:11::";
    EXPECT_EQ(IdentityCore(fields), core);
    EXPECT_EQ(IdentityText(fields), core + "$SIG" + Md5Hex(core) + "::B17::64::Laser\r\n::" +
                                        QByteArray(" E1\0", 4) + "::5.2");
}

TEST(Codecs, Base64AndMd5AtTheirEdges) {
    EXPECT_EQ(Base64Encode(""), "");
    EXPECT_EQ(Base64Encode("a"), "YQ==");
    EXPECT_EQ(Base64Encode("ab"), "YWI=");
    // 100 bytes become 136 characters, and they must stay on one line.
    EXPECT_EQ(Base64Encode(QByteArray(100, 'x')).contains('\n'), false);
    EXPECT_EQ(Md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
}

// Slashes, backslashes and control characters each become one underscore, so the six bytes of the
// last case give "A_B_C_". An empty serial number still gives a usable name.
TEST(ProposedIdFileName, AlwaysNamesAFileInTheChosenFolder) {
    struct Case {
        QByteArray serial;
        const char* name;
    } cases[] = {
        {"TEST000123", "KorvexID_TEST000123.txt"},
        {"TEST00012 ", "KorvexID_TEST00012 .txt"},  // built from the untrimmed serial
        {"", "KorvexID_.txt"},
        {"../../etc", "KorvexID_.._.._etc.txt"},
        {"/abs", "KorvexID__abs.txt"},
        {"a\\b", "KorvexID_a_b.txt"},
        {QByteArray("A\0B\nC\x7f", 6), "KorvexID_A_B_C_.txt"},
    };
    for (const auto& c : cases) EXPECT_EQ(ProposedIdFileName(c.serial), c.name) << c.name;
}

}  // namespace
