#include "polling/terminal_request.h"

#include "link/fields.h"

#include <algorithm>

namespace polling {

namespace {

// The unit's answer byte to a code request.
constexpr std::uint8_t kAccepted = 255;
constexpr std::uint8_t kRejected = 0;

// Frame bytes after the code.
constexpr int kCodeOffset = 1;
constexpr int kValueByte = 10;  // digit or flag
constexpr int kNumberByte = 11; // TerminalRequestOlder only

constexpr std::uint8_t kFlagOff = 0;
constexpr std::uint8_t kFlagOn = 255;
constexpr int kMaxByte = 255;
// Input numbers and the number byte have at most three digits; more is not a number
// the unit or the tables know.
constexpr int kMaxDigits = 3;

constexpr QChar kSeparator = u';';

// A whole number of at most three ASCII digits, blanks around it allowed.
std::optional<int> smallNumber(QStringView text)
{
    const QStringView digits = text.trimmed();
    if (digits.isEmpty() || digits.size() > kMaxDigits)
        return std::nullopt;
    int value = 0;
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

// The line carries a code as Latin-1 bytes ended by a zero byte.
bool sendable(const QString& code)
{
    return std::ranges::all_of(code,
                               [](QChar c) { return c.unicode() > 0 && c.unicode() <= 0xFF; });
}

bool acceptableName(const QString& name)
{
    return name.size() <= kMaxNameLength && std::ranges::none_of(name, [](QChar c) {
               return c.category() == QChar::Other_Control;
           });
}

std::uint8_t flagByte(QChar c)
{
    return c == u'0' ? kFlagOff : kFlagOn;
}

RequestAction codeRequest(const QString& attributes, link::Command command)
{
    const qsizetype separator = attributes.indexOf(kSeparator);
    if (separator < 0)
        return Refuse{};
    UnitCommand unit;
    unit.command = command;
    unit.code = attributes.left(std::min<qsizetype>(separator, kMaxCodeLength));
    const QStringView after = QStringView(attributes).mid(separator + 1);
    if (!sendable(unit.code) || after.isEmpty())
        return Refuse{};
    switch (command) {
    case link::Command::TerminalRequestNewer: {
        const std::optional<int> digit = smallNumber(after.first(1));
        if (!digit)
            return Refuse{};
        unit.byte10 = static_cast<std::uint8_t>(*digit);
        break;
    }
    case link::Command::TerminalRequestOlder: {
        const qsizetype second = after.indexOf(kSeparator);
        const std::optional<int> number =
            second < 0 ? std::nullopt : smallNumber(after.mid(second + 1));
        if (!number || *number > kMaxByte)
            return Refuse{};
        unit.byte10 = flagByte(after.front());
        unit.byte11 = static_cast<std::uint8_t>(*number);
        unit.firstFree = kNumberByte + 1;
        break;
    }
    default:
        unit.byte10 = flagByte(after.front());
        break;
    }
    return unit;
}

RequestAction inputRename(Named what, const QString& attributes)
{
    const qsizetype separator = attributes.indexOf(kSeparator);
    if (separator < 0)
        return Refuse{};
    const std::optional<int> input = smallNumber(QStringView(attributes).mid(separator + 1));
    const QString name = attributes.left(separator);
    if (!input || !acceptableName(name))
        return Refuse{};
    return Rename{what, name, *input};
}

} // namespace

RequestAction readRequest(std::optional<std::int64_t> type, const QString& attributes,
                          link::Command codeCommand)
{
    if (!type || *type < kCodeRequest || *type > kMainsNameRequest)
        return TakeNote{};
    // Bytes that were not text reach us as replacement characters.
    if (attributes.contains(QChar::ReplacementCharacter))
        return Refuse{};
    switch (*type) {
    case kCodeRequest:
        return codeRequest(attributes, codeCommand);
    case kCodeFlagRequest:
        return codeRequest(attributes, link::Command::TerminalRequest);
    case kSystemNameRequest:
        if (!acceptableName(attributes))
            return Refuse{};
        return Rename{Named::System, attributes, 0};
    case kSensorNameRequest:
        return inputRename(Named::Sensor, attributes);
    default:
        return inputRename(Named::Mains, attributes);
    }
}

link::CommandFrame frameOf(const UnitCommand& command)
{
    link::CommandFrame frame{};
    frame[0] = link::code(command.command);
    link::WriteText(frame, kCodeOffset, command.code);
    frame[kValueByte] = command.byte10;
    if (command.firstFree > kNumberByte)
        frame[kNumberByte] = command.byte11;
    return frame;
}

RequestReply replyOf(link::Result result, std::uint8_t answer)
{
    switch (result) {
    case link::Result::Ok:
        if (answer == kAccepted)
            return RequestReply::Done;
        return answer == kRejected ? RequestReply::Refused : RequestReply::OtherAnswer;
    case link::Result::UnitProgramming:
        return RequestReply::Programming;
    default:
        return RequestReply::NoAnswer;
    }
}

} // namespace polling
