#pragma once

#include <QByteArray>
#include <cstdint>

// The catalogue of every ACL command the program sends to a printer. The code travels big-endian
// right after the 00 AC block marker; the 12 parameter bytes that complete the command block are
// 00, then the command's one parameter, then ten 00 bytes (text commands carry the text length
// there instead).
enum class AclCommand : uint16_t {
    ClearPageCounters = 0xFF00,  // 00 01; the reply payload is shown as text
    ModelBlock = 0xFF11,         // 00 01; first four payload bytes are the model code
    ReadFile = 0xFF13,           // 00 LL, then the LL path bytes; size reply, then the content
    SetOid = 0xFF20,             // text NAME=VALUE; the reply is dropped
    QueryOid = 0xFF21,           // text "<!--#ssi IDr NAME -->"; the value follows on its own
    SetSleepTime = 0xFF82,       // 00 MM, minutes; the reply payload is shown in hexadecimal
    PrintInternalPage = 0xFF84,  // 00 PP, page number; no reply is read
    MemoryBlock = 0xFF85,        // twelve 00; payload bytes 0 and 1, low first, are the memory
    BuildBlock = 0x0008,         // 00 01; the build text follows on its own
};

// What parameter byte 1 carries for a command.
enum class AclParameter {
    TextLength,  // bytes 0-1 hold the text length, 16 bits big-endian
    One,         // the fixed value 1
    Zero,        // nothing: all twelve bytes are 0
    PathLength,  // the length of the path that follows as data
    Minutes,     // the sleep time in minutes, low 8 bits
    PageNumber,  // the internal page number, low 8 bits
};

struct AclCommandInfo {
    AclCommand command;
    AclParameter parameter;
};

inline constexpr AclCommandInfo kAclCatalogue[] = {
    {AclCommand::ClearPageCounters, AclParameter::One},
    {AclCommand::ModelBlock, AclParameter::One},
    {AclCommand::ReadFile, AclParameter::PathLength},
    {AclCommand::SetOid, AclParameter::TextLength},
    {AclCommand::QueryOid, AclParameter::TextLength},
    {AclCommand::SetSleepTime, AclParameter::Minutes},
    {AclCommand::PrintInternalPage, AclParameter::PageNumber},
    {AclCommand::MemoryBlock, AclParameter::Zero},
    {AclCommand::BuildBlock, AclParameter::One},
};

inline constexpr int kAclParameterCount = 12;

constexpr uint16_t AclCode(AclCommand command) {
    return static_cast<uint16_t>(command);
}

// The catalogue entry of a code; nullptr for a code the program never sends.
const AclCommandInfo* FindAclCommand(uint16_t code);

// The 12 parameter bytes of a block command: 00, then byte 1 (`value` for a command whose
// parameter varies, the fixed value otherwise), then ten 00 bytes. A text command has no
// parameter block of its own (its length is set by the text request builder): logic_error.
QByteArray AclParameterBytes(AclCommand command, uint8_t value = 0);
