#include "link/send_command.h"

#include "link/log.h"

#include <QByteArray>

namespace veltrano::link {

namespace {

// How sending the 15 frame bytes of one attempt ended.
enum class FrameOutcome {
    Accepted,    // every byte acknowledged as expected
    Silent,      // no acknowledgement within the limit
    Programming, // 250: the unit is in its own menu
    Unsupported, // 254 to the command byte
    Repeat,      // 251: start the frame again
    WrongAck,    // any other acknowledgement
};

bool isExpectedAck(std::uint8_t a, int position)
{
    if (position == 0)
        return a == ack::kCommand;
    if (position == kCheckIndex)
        return a == ack::kCheck;
    return a == ack::kParameter;
}

FrameOutcome sendFrame(SerialLine& line, const CommandFrame& frame, int& position)
{
    for (position = 0; position < kFrameSize; ++position) {
        // Whatever is left over from an earlier exchange must not pass for an acknowledgement.
        line.discardInput();
        line.writeByte(frame[static_cast<std::size_t>(position)]);
        if (!line.waitForBytes(1, limits::kAckMs))
            return FrameOutcome::Silent;
        const std::uint8_t a = line.readByte();
        if (isExpectedAck(a, position))
            continue;
        qCDebug(lcLink) << "acknowledgement" << a << "to frame byte" << position;
        if (a == ack::kProgramming)
            return FrameOutcome::Programming;
        if (a == ack::kUnsupported && position == 0)
            return FrameOutcome::Unsupported;
        if (a == ack::kRepeat)
            return FrameOutcome::Repeat;
        return FrameOutcome::WrongAck;
    }
    return FrameOutcome::Accepted;
}

QByteArray hex(const std::uint8_t* bytes, int count)
{
    return QByteArray(reinterpret_cast<const char*>(bytes), count).toHex(' ');
}

Result logged(Result result, const CommandFrame& frame)
{
    qCDebug(lcLink) << "command" << frame[0] << "result" << static_cast<int>(result);
    return result;
}

} // namespace

Result sendCommand(SerialLine& line, CommandFrame& frame, ReplyBuffer& reply, int firstFree)
{
    const int commandCode = frame[0];
    const int length = replyLength(commandCode);
    if (length == 0) {
        qCWarning(lcLink) << "command code" << commandCode << "is not sent";
        return Result::Failed;
    }
    sealFrame(frame, firstFree);
    qCDebug(lcLink).noquote() << "frame" << hex(frame.data(), kFrameSize);
    const int replyLimit =
        commandCode == code(Command::ReadHalfPage) ? limits::kPageReplyMs : limits::kReplyMs;

    int attempts = 0;
    // Counts one failed attempt; true when it was the last one allowed.
    const auto lastAttemptFailed = [&attempts] { return ++attempts == limits::kAttempts; };

    for (;;) {
        line.discardOutput();
        int position = 0;
        switch (sendFrame(line, frame, position)) {
        case FrameOutcome::Accepted:
            break;
        case FrameOutcome::Silent:
            // Nothing at all on the port: not worth two more attempts of 9 s each.
            if (position == 0 && attempts == 0)
                return logged(Result::NoAnswer, frame);
            if (lastAttemptFailed())
                return logged(Result::Failed, frame);
            continue;
        case FrameOutcome::Programming:
            return logged(Result::UnitProgramming, frame);
        case FrameOutcome::Unsupported:
            if (lastAttemptFailed())
                return logged(Result::NotSupported, frame);
            continue;
        case FrameOutcome::Repeat:
            if (lastAttemptFailed())
                return logged(Result::Failed, frame);
            continue;
        case FrameOutcome::WrongAck:
            if (lastAttemptFailed())
                return logged(Result::Failed, frame);
            commDelay(line, limits::kRetryPauseMs);
            continue;
        }

        // A short reply is never read: it stays waiting until the limit, then the frame goes again.
        if (!line.waitForBytes(length, replyLimit)) {
            if (lastAttemptFailed())
                return logged(Result::Failed, frame);
            continue;
        }
        for (int j = 0; j < length; ++j)
            reply[static_cast<std::size_t>(j)] = line.readByte();
        qCDebug(lcLink).noquote() << "reply" << hex(reply.data(), length);
        if (xorOf(reply, 0, length - 1) == reply[static_cast<std::size_t>(length - 1)])
            return logged(Result::Ok, frame);
        if (lastAttemptFailed())
            return logged(Result::Failed, frame);
    }
}

void commDelay(SerialLine& line, int ms)
{
    line.delay(ms);
}

} // namespace veltrano::link
