#pragma once
// The 15-byte command frame and the reply buffer.

#include "link/namespace.h"

#include "link/commands.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace veltrano::link {

inline constexpr int kFrameSize = 15;
inline constexpr int kCheckIndex = 14;
inline constexpr int kReplyBufferSize = 300;
static_assert(std::ranges::max(kReplyLengths) <= kReplyBufferSize);

using CommandFrame = std::array<std::uint8_t, kFrameSize>;
using ReplyBuffer = std::array<std::uint8_t, kReplyBufferSize>;

// Acknowledgement bytes a unit sends after each frame byte.
namespace ack {
inline constexpr std::uint8_t kCommand = 255;     // byte 0 accepted
inline constexpr std::uint8_t kUnsupported = 254; // byte 0: command not supported
inline constexpr std::uint8_t kParameter = 253;   // bytes 1..13 accepted
inline constexpr std::uint8_t kCheck = 252;       // byte 14 accepted
inline constexpr std::uint8_t kRepeat = 251;      // start the frame again
inline constexpr std::uint8_t kProgramming = 250; // unit busy with its own menu
} // namespace ack

// XOR of bytes [begin, end) of any byte container.
template <typename Bytes> [[nodiscard]] std::uint8_t xorOf(const Bytes& bytes, int begin, int end)
{
    std::uint8_t x = 0;
    for (int i = begin; i < end; ++i)
        x ^= static_cast<std::uint8_t>(bytes[static_cast<std::size_t>(i)]);
    return x;
}

// Zero-fills bytes firstFree..13 and writes the check byte.
void sealFrame(CommandFrame& frame, int firstFree);

} // namespace veltrano::link
