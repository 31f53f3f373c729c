// A terminal's request as any type and attribute text: it is either refused, noted,
// or read whole into something the line and the tables can carry.

#include "polling/terminal_request.h"
#include "link/fields.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QString>

#include <cstdint>
#include <variant>

namespace {
namespace link = veltrano::link;
}

namespace {

void require(bool condition)
{
    if (!condition)
        __builtin_trap();
}

// Checks a request read as a terminal code. The code text is within its maximum length, the
// computed length is 11 or 12, frame byte 0 is the command's code, and the text read from byte 1
// equals the code.
void checkCommand(const link::TerminalCode& command)
{
    require(command.code.size() <= link::kMaxTerminalCodeLength);
    const int length = link::terminalCodeLength(command);
    require(length == 11 || length == 12);
    const link::CommandFrame frame = link::terminalCodeFrame(command);
    require(frame[0] == link::code(command.command));
    require(link::readText(frame, 1) == command.code);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    // The type is absent in about half the runs. When present it runs from -1 to 7, so values on
    // both sides of any valid range are tried.
    std::optional<std::int64_t> type;
    if (in.ConsumeBool())
        type = in.ConsumeIntegralInRange<std::int64_t>(-1, 7);
    const link::Command codeCommand =
        in.PickValueInArray({link::Command::TerminalRequestNewer,
                             link::Command::TerminalRequestOlder, link::Command::TerminalRequest});
    // Each of the first five Result values is paired with any answer byte. replyOf must map every
    // pair into the range from Done to OtherAnswer.
    const auto result = static_cast<link::Result>(in.ConsumeIntegralInRange<int>(0, 4));
    const auto answer = in.ConsumeIntegral<std::uint8_t>();
    const std::string text = in.ConsumeRemainingBytesAsString();
    const QString attributes = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));

    // Only the TerminalCode and Rename alternatives of the action are checked. A refusal, or any
    // other outcome, only has to return without a crash.
    const polling::RequestAction action = polling::readRequest(type, attributes, codeCommand);
    if (const auto* command = std::get_if<link::TerminalCode>(&action))
        checkCommand(*command);
    if (const auto* rename = std::get_if<polling::Rename>(&action)) {
        // A rename keeps its name within kMaxNameLength and its input number between 0 and 999.
        require(rename->name.size() <= polling::kMaxNameLength);
        require(rename->input >= 0 && rename->input <= 999);
    }
    const polling::RequestReply reply = polling::replyOf(result, answer);
    require(reply >= polling::RequestReply::Done && reply <= polling::RequestReply::OtherAnswer);
    return 0;
}
