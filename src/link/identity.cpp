#include "link/identity.h"

#include "link/commands.h"
#include "link/fields.h"
#include "link/frame.h"

namespace veltrano::link {

namespace {

// Layout of the identification reply.
constexpr int kSoftverOffset = 0;
constexpr int kHardverOffset = 8;
constexpr int kSerialOffset = 16;
constexpr int kLocationOffset = 32;

} // namespace

Result readIdentity(SerialLine& line, Identity* identity)
{
    CommandFrame frame{};
    frame[0] = code(Command::Identify);
    ReplyBuffer reply{};
    const Result result = SendCommand(line, frame, reply, 1);
    if (result == Result::Ok) {
        identity->softver = ReadText(reply, kSoftverOffset);
        identity->hardver = ReadText(reply, kHardverOffset);
        identity->serial = ReadText(reply, kSerialOffset);
        identity->location = reply[kLocationOffset];
    }
    return result;
}

} // namespace veltrano::link
