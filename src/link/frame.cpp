#include "link/frame.h"

#include <algorithm>

namespace veltrano::link {

int replyLength(int commandCode)
{
    // Index = command code; fixed by the units' firmware.
    static constexpr std::array<int, 21> kLengths = {
        0, 101, 28, 265, 16, 2, 2, 34, 10, 2, 16, 2, 11, 4, 33, 21, 20, 40, 11, 2, 258,
    };
    if (commandCode < 1 || commandCode > 20)
        return 0;
    return kLengths[static_cast<std::size_t>(commandCode)];
}

void sealFrame(CommandFrame& frame, int firstFree)
{
    // Byte 0 is the command code and never a free parameter byte.
    const int from = std::clamp(firstFree, 1, kCheckIndex);
    std::fill(frame.begin() + from, frame.begin() + kCheckIndex, std::uint8_t{0});
    frame[kCheckIndex] = xorOf(frame, 0, kCheckIndex);
}

} // namespace veltrano::link
