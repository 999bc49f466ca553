/*
 * Looks commands up in the catalogue and builds their parameter block from the parameter kind
 * found there.
 */
#include "acl/AclCommand.h"

#include <stdexcept>

const AclCommandInfo* FindAclCommand(uint16_t code) {
    for (const AclCommandInfo& info : kAclCatalogue) {
        if (AclCode(info.command) == code)
            return &info;
    }
    return nullptr;
}

QByteArray AclParameterBytes(AclCommand command, uint8_t value) {
    // The result is used unchecked, so each command passed here needs a catalogue row.
    const AclCommandInfo* info = FindAclCommand(AclCode(command));
    // Starting from zeros, the cases set only byte 1: page 5 gives 00 05, then ten 00.
    QByteArray bytes(kAclParameterCount, '\0');
    switch (info->parameter) {
        case AclParameter::TextLength:
            throw std::logic_error("a text command takes its length from the text");
        case AclParameter::One:
            bytes[1] = 1;
            break;
        case AclParameter::Zero:
            break;
        case AclParameter::PathLength:
        case AclParameter::Minutes:
        case AclParameter::PageNumber:
            bytes[1] = static_cast<char>(value);
            break;
    }
    return bytes;
}
