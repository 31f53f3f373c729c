#include "polling/terminal_request.h"

#include <algorithm>

namespace polling {

namespace {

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
    return c == u'0' ? link::kCodeFlagOff : link::kCodeFlagOn;
}

RequestAction codeRequest(const QString& attributes, link::Command command)
{
    const qsizetype separator = attributes.indexOf(kSeparator);
    if (separator < 0)
        return Refuse{};
    link::TerminalCode unit;
    unit.command = command;
    unit.code = attributes.left(std::min<qsizetype>(separator, link::kMaxTerminalCodeLength));
    const QStringView after = QStringView(attributes).mid(separator + 1);
    if (!sendable(unit.code) || after.isEmpty())
        return Refuse{};
    switch (command) {
    case link::Command::TerminalRequestNewer: {
        const std::optional<int> digit = smallNumber(after.first(1));
        if (!digit)
            return Refuse{};
        unit.value = static_cast<std::uint8_t>(*digit);
        break;
    }
    case link::Command::TerminalRequestOlder: {
        const qsizetype second = after.indexOf(kSeparator);
        const std::optional<int> number =
            second < 0 ? std::nullopt : smallNumber(after.mid(second + 1));
        if (!number || *number > kMaxByte)
            return Refuse{};
        unit.value = flagByte(after.front());
        unit.number = static_cast<std::uint8_t>(*number);
        break;
    }
    default:
        unit.value = flagByte(after.front());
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

RequestReply replyOf(link::Result result, std::uint8_t answer)
{
    switch (result) {
    case link::Result::Ok:
        if (answer == link::kCodeAccepted)
            return RequestReply::Done;
        return answer == link::kCodeRejected ? RequestReply::Refused : RequestReply::OtherAnswer;
    case link::Result::UnitProgramming:
        return RequestReply::Programming;
    default:
        return RequestReply::NoAnswer;
    }
}

QString attributesForHistory(std::optional<std::int64_t> type, const QString& attributes)
{
    if (!type || *type < kCodeRequest || *type > kMainsNameRequest)
        return {};
    if (*type != kCodeRequest && *type != kCodeFlagRequest)
        return attributes;
    const qsizetype separator = attributes.indexOf(kSeparator);
    return separator < 0 ? QString() : attributes.mid(separator);
}

} // namespace polling
