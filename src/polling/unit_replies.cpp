#include "polling/unit_replies.h"

#include <cmath>

namespace polling {

namespace {

constexpr int kCounterMark = 255;
constexpr int kBitsPerByte = 8;

} // namespace

Reply exchange(link::SerialLine& line, link::Command command,
               std::initializer_list<std::uint8_t> parameters)
{
    link::CommandFrame frame{};
    frame[0] = link::code(command);
    int next = 1;
    for (const std::uint8_t p : parameters)
        frame[static_cast<std::size_t>(next++)] = p;
    Reply reply;
    reply.result = link::SendCommand(line, frame, reply.buffer, next);
    reply.length = link::replyLength(command);
    return reply;
}

int byteAt(link::Bytes bytes, int offset)
{
    if (offset < 0 || static_cast<std::size_t>(offset) >= bytes.size())
        return 0;
    return bytes[static_cast<std::size_t>(offset)];
}

bool bitAt(link::Bytes bytes, int offset, int index)
{
    if (index < 0)
        return false;
    const auto byte = static_cast<std::uint8_t>(byteAt(bytes, offset + index / kBitsPerByte));
    return link::TestBit(byte, index % kBitsPerByte);
}

double tenthsAt(link::Bytes bytes, int offset)
{
    return std::round(static_cast<double>(link::ReadTenths(bytes, offset)) * 10.0) / 10.0;
}

store::FilePointers readFilePointers(link::Bytes bytes, int offset)
{
    store::FilePointers p;
    p.last.pageBytes = link::ReadWord(bytes, offset);
    p.firstPage = link::ReadWord(bytes, offset + 2);
    p.lastPage = link::ReadWord(bytes, offset + 4);
    p.last.pageSerial = link::ReadLong(bytes, offset + 6);
    return p;
}

store::EventWhen readEventWhen(link::Bytes bytes, int offset)
{
    if (byteAt(bytes, offset) == kCounterMark)
        return {QDateTime(), link::ReadCount5(bytes, offset)};
    return {link::ReadStamp(bytes, offset), std::nullopt};
}

} // namespace polling
