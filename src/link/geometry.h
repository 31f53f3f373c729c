#pragma once
// The paged memory of a unit: circular files of 528-byte pages, read in halves
// (Command::ReadHalfPage), each half six 44-byte blocks of 43 data bytes and their XOR.

#include "link/namespace.h"

#include <array>
#include <cstdint>

namespace veltrano::link {

inline constexpr int kPageBytes = 528;
inline constexpr int kHalfPageBytes = 264;
inline constexpr int kBlockBytes = 44;
inline constexpr int kBlockDataBytes = kBlockBytes - 1;
inline constexpr int kBlocksPerHalf = kHalfPageBytes / kBlockBytes;
static_assert(kBlocksPerHalf * kBlockBytes == kHalfPageBytes && 2 * kHalfPageBytes == kPageBytes);

using HalfPageBytes = std::array<std::uint8_t, kHalfPageBytes>;

inline constexpr int kEventRingPages = 16;
inline constexpr int kRecordsRingPages = 204;

// File selector of ReadHalfPage for the event file; a records file is selected by
// its input index (sensor number - 1).
inline constexpr int kEventFileSelector = 20;
// Serial number of a page: 24-bit little-endian at bytes 2..4 of its first block.
inline constexpr int kPageSerialOffset = 2;

} // namespace veltrano::link
