#pragma once
// One acknowledged command exchange with a unit, and the plain wait between exchanges.

#include "link/namespace.h"

#include "link/frame.h"
#include "link/serial_line.h"

#include <cstdint>

namespace veltrano::link {

// Result of sendCommand. The numeric values are part of the contract (the probe
// prints them, callers store them):
//   Ok (0)              reply received and its check byte is right
//   NoAnswer (1)        no acknowledgement at all to the command byte of the first attempt
//   UnitProgramming (2) the unit answered 250: it is being programmed from its own menu
//   Failed (3)          the third attempt ended in a time-out, a wrong acknowledgement
//                       or a bad reply check byte
//   NotSupported (4)    the unit answered 254 to the command byte in all three attempts
enum class Result : std::uint8_t {
    Ok = 0,
    NoAnswer = 1,
    UnitProgramming = 2,
    Failed = 3,
    NotSupported = 4,
};

// Time limits of the exchange, in milliseconds.
namespace limits {
inline constexpr int kAckMs = 9000;
inline constexpr int kReplyMs = 4000;
inline constexpr int kPageReplyMs = 39000; // Command::ReadHalfPage
inline constexpr int kRetryPauseMs = 13000;
inline constexpr int kAttempts = 3;
} // namespace limits

// Sends frame[0] (command code 1..20) with the parameters in bytes 1..firstFree-1;
// zero-fills the rest and writes the check byte into the frame. On Ok the reply
// occupies reply[0 .. replyLength(code)-1]; otherwise its content is undefined.
// A code outside 1..20 is not sent and gives Failed.
[[nodiscard]] Result sendCommand(SerialLine& line, CommandFrame& frame, ReplyBuffer& reply,
                                 int firstFree);

// Waits `ms` while pending events run.
void commDelay(SerialLine& line, int ms);

} // namespace veltrano::link
