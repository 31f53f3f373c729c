#include "link/frame.h"

#include <algorithm>

namespace veltrano::link {

void sealFrame(CommandFrame& frame, int firstFree)
{
    // Byte 0 is the command code and never a free parameter byte.
    const int from = std::clamp(firstFree, 1, kCheckIndex);
    std::fill(frame.begin() + from, frame.begin() + kCheckIndex, std::uint8_t{0});
    frame[kCheckIndex] = xorOf(frame, 0, kCheckIndex);
}

} // namespace veltrano::link
