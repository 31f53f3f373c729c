#pragma once
// What a terminal's request asks for, read from its type and its attribute text. The
// text comes from a terminal and may hold anything: a request that cannot be read
// as a whole (a field missing, a number that is not one, a code the line cannot
// carry, an unreadable or overlong name) is refused, never guessed at.

#include "link/commands.h"
#include "link/send_command.h"
#include "link/unit_commands.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <variant>

namespace polling {
namespace link = veltrano::link;

// TrmReq_Requesttype values.
inline constexpr std::int64_t kCodeRequest = 1;     // code;digit or code;flag;number
inline constexpr std::int64_t kCodeFlagRequest = 2; // code;flag
inline constexpr std::int64_t kSystemNameRequest = 3;
inline constexpr std::int64_t kSensorNameRequest = 4; // name;sensor number
inline constexpr std::int64_t kMainsNameRequest = 5;  // name;mains input number

// TrmReq_Requestreply values; the terminals read them.
enum class RequestReply : int {
    Done = 1,        // renamed, an unknown type taken note of, or the unit accepted
    Refused = 2,     // the unit refused, or the request could not be carried out as written
    NoAnswer = 3,    // the exchange failed
    Programming = 4, // the unit is being programmed from its own menu
    OtherAnswer = 5, // the unit answered something else
};

// Names longer than a text column of the terminals' forms are refused.
inline constexpr int kMaxNameLength = 255;

enum class Named { System, Sensor, Mains };

struct Rename {
    Named what = Named::System;
    QString name;
    int input = 0; // sensor or mains input number
};

struct Refuse {};
struct TakeNote {}; // a type this server does not know: completed with nothing done

// A code to send to the unit.
using RequestAction = std::variant<Refuse, TakeNote, Rename, link::TerminalCode>;

// `codeCommand` is the command that takes a code request at this unit
// (link::terminalCodeCommand). A missing type counts as unknown.
[[nodiscard]] RequestAction readRequest(std::optional<std::int64_t> type, const QString& attributes,
                                        link::Command codeCommand);

// The reply to a code from the exchange's result and the unit's answer byte.
[[nodiscard]] RequestReply replyOf(link::Result result, std::uint8_t answer);

// The attributes as the history of changes keeps them: a code request's without its
// code (from the separator on: "1234;1;17" is kept as ";1;17"), a rename's as written,
// none of a type this server does not know, whose text may hold anything.
[[nodiscard]] QString attributesForHistory(std::optional<std::int64_t> type,
                                           const QString& attributes);

} // namespace polling
