#pragma once
// The exchange of one command with a unit and the reply fields that the status,
// mains and sensor replies share.

#include "link/commands.h"
#include "link/fields.h"
#include "link/frame.h"
#include "link/send_command.h"
#include "link/serial_line.h"
#include "store/live_state.h"

#include <cstdint>
#include <initializer_list>

namespace polling {

struct Reply {
    link::Result result = link::Result::Failed;
    link::ReplyBuffer buffer{};
    int length = 0; // the command's reply length

    [[nodiscard]] bool ok() const { return result == link::Result::Ok; }
    // The reply alone, so that a field outside it reads as zero, not as a stale byte.
    [[nodiscard]] link::Bytes bytes() const
    {
        return {buffer.data(), static_cast<std::size_t>(length)};
    }
};

// Sends `command` with `parameters` from frame byte 1 on.
[[nodiscard]] Reply exchange(link::SerialLine& line, link::Command command,
                             std::initializer_list<std::uint8_t> parameters = {});

// A byte of a reply; 0 outside it.
[[nodiscard]] int byteAt(link::Bytes bytes, int offset);

// Bit `index` of the bits from byte `offset` on, bit 0 first: index 9 is bit 1 of the
// byte after. Clear outside the reply.
[[nodiscard]] bool bitAt(link::Bytes bytes, int offset, int index);

// A reading in tenths, as the nearest double to its one decimal.
[[nodiscard]] double tenthsAt(link::Bytes bytes, int offset);

// A paged file's pointers, 10 bytes: bytes written in the last page, first page and
// last page (16-bit each), serial number of the last page (32-bit), little-endian.
[[nodiscard]] store::FilePointers readFilePointers(link::Bytes bytes, int offset);

// When an event of a short list happened: the date-time at `offset`, or, when the
// byte there is 255 (a counter entry), the count the unit keeps instead.
[[nodiscard]] store::EventWhen readEventWhen(link::Bytes bytes, int offset);

} // namespace polling
