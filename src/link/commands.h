#pragma once
// The commands a unit's firmware takes (frame byte 0) and the length of each reply.
// Where two commands do the same job, the "Older" one is what units before a
// version or of older models take instead (see link/models.h).

#include "link/namespace.h"

#include <array>
#include <cstdint>

namespace veltrano::link {

enum class Command : std::uint8_t {
    SensorSettingsAndState = 1, // byte 1 = input index; limits, state, events, records pointers
    MainsOlder = 2,             // extra mains inputs fitted, faults, events
    ReadHalfPage = 3,           // byte 1 = file selector, 2..3 = offset in page, 4..5 = page
    StatusOlder = 4,
    TerminalRequestOlder = 5, // code, on/off byte, number
    TerminalRequest = 6,      // code, on/off byte
    Identify = 7,             // software and hardware version, serial number, location
    InputTypeCode = 8,        // byte 1 = k: type code of input index 10 + k
    TerminalRequestNewer = 9, // code, digit
    Status = 10,              // also the check after a settings write
    StartSettingsWrite = 11,  // security code
    UpperInputTypeCodes = 12, // type codes of the upper half of the inputs
    NotPoweredBits = 13,
    ModelName = 14,
    InputTypeCodes = 15, // type code of every input
    Mains = 16,          // condition and fault bits, events
    SensorState = 17,    // byte 1 = input index; state, events, records pointers
    EventFilePointers = 18,
    SetClock = 19,          // security code, packed date-time in bytes 10..13
    ReadSettingsBlock = 20, // security code, bytes 10..11 = block number x 256
};

inline constexpr int kFirstCommand = 1;
inline constexpr int kLastCommand = 20;

[[nodiscard]] constexpr std::uint8_t code(Command c)
{
    return static_cast<std::uint8_t>(c);
}

// Reply bytes of each command, check byte included; index = command code. Fixed by
// the units' firmware.
inline constexpr std::array<int, kLastCommand + 1> kReplyLengths = {
    0, 101, 28, 265, 16, 2, 2, 34, 10, 2, 16, 2, 11, 4, 33, 21, 20, 40, 11, 2, 258,
};

// Reply length of a command code 1..20; 0 for any other code (never sent).
[[nodiscard]] constexpr int replyLength(int commandCode)
{
    if (commandCode < kFirstCommand || commandCode > kLastCommand)
        return 0;
    return kReplyLengths[static_cast<std::size_t>(commandCode)];
}

[[nodiscard]] constexpr int replyLength(Command c)
{
    return replyLength(code(c));
}

} // namespace veltrano::link
