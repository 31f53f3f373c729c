// Reading a terminal's request: what each attribute text asks of the unit.

#include "polling/terminal_request.h"

#include <gtest/gtest.h>

namespace {
namespace link = veltrano::link;
}

namespace {

using link::Command;
using link::TerminalCode;
using polling::readRequest;

struct CodeCase {
    const char* attributes;
    Command codeCommand;
    std::int64_t type;
    const char* code; // nullptr: refused
    int value;
    int number;
};

class ReadCode : public ::testing::TestWithParam<CodeCase> {};

TEST_P(ReadCode, CodeAndBytesOrRefused)
{
    const CodeCase& c = GetParam();
    const polling::RequestAction action =
        readRequest(c.type, QString::fromUtf8(c.attributes), c.codeCommand);
    if (!c.code) {
        EXPECT_TRUE(std::holds_alternative<polling::Refuse>(action)) << c.attributes;
        return;
    }
    const auto* command = std::get_if<TerminalCode>(&action);
    ASSERT_TRUE(command) << c.attributes;
    EXPECT_EQ(command->command,
              c.type == polling::kCodeFlagRequest ? Command::TerminalRequest : c.codeCommand);
    EXPECT_EQ(command->code, QString::fromUtf8(c.code));
    EXPECT_EQ(command->value, c.value);
    EXPECT_EQ(command->number, c.number);
}

constexpr Command kNewer = Command::TerminalRequestNewer;
constexpr Command kOlder = Command::TerminalRequestOlder;

INSTANTIATE_TEST_SUITE_P(Attributes, ReadCode,
                         ::testing::Values(CodeCase{"1234;7", kNewer, 1, "1234", 7, 0},
                                           CodeCase{"1234;7;9", kNewer, 1, "1234", 7, 0},
                                           CodeCase{"123456789012;3", kNewer, 1, "12345678", 3, 0},
                                           CodeCase{"12345678;3", kNewer, 1, "12345678", 3, 0},
                                           CodeCase{"1234; 3", kNewer, 1, nullptr, 0, 0},
                                           CodeCase{"1234;٣", kNewer, 1, nullptr, 0,
                                                    0}, // not an ASCII digit
                                           CodeCase{"1234;0;255", kOlder, 1, "1234", 0, 255},
                                           CodeCase{"1234;1; 17 ", kOlder, 1, "1234", 255, 17},
                                           CodeCase{"1234;1;256", kOlder, 1, nullptr, 0, 0},
                                           CodeCase{"1234;1;-1", kOlder, 1, nullptr, 0, 0},
                                           CodeCase{"1234;1;abc", kOlder, 1, nullptr, 0, 0},
                                           CodeCase{"1234;1;", kOlder, 1, nullptr, 0, 0},
                                           CodeCase{"1234;1", kOlder, 1, nullptr, 0, 0},
                                           CodeCase{"1234;0", kNewer, 2, "1234", 0, 0},
                                           CodeCase{"1234;01", kNewer, 2, "1234", 0, 0},
                                           CodeCase{"1234;;", kOlder, 2, "1234", 255, 0},
                                           CodeCase{"12\x01"
                                                    "4;0",
                                                    kNewer, 2,
                                                    "12\x01"
                                                    "4",
                                                    0, 0}));

TEST(ReadRename, NameBeforeTheFirstSeparatorAndTheInputAfterIt)
{
    const auto action = readRequest(polling::kSensorNameRequest, QStringLiteral("a;b ; 12 "),
                                    Command::TerminalRequestNewer);
    EXPECT_TRUE(std::holds_alternative<polling::Refuse>(action)) << "the number is \"b ; 12 \"";

    const auto rename = readRequest(polling::kMainsNameRequest, QStringLiteral(" Τάση ; 012 "),
                                    Command::TerminalRequestNewer);
    ASSERT_TRUE(std::holds_alternative<polling::Rename>(rename));
    const auto& r = std::get<polling::Rename>(rename);
    EXPECT_EQ(r.what, polling::Named::Mains);
    EXPECT_EQ(r.name, QStringLiteral(" Τάση "));
    EXPECT_EQ(r.input, 12);

    const auto whole = readRequest(polling::kSystemNameRequest, QStringLiteral("a;b;c"),
                                   Command::TerminalRequestNewer);
    ASSERT_TRUE(std::holds_alternative<polling::Rename>(whole));
    EXPECT_EQ(std::get<polling::Rename>(whole).name, QStringLiteral("a;b;c"));

    const QString longest(polling::kMaxNameLength, u'Ω');
    EXPECT_TRUE(std::holds_alternative<polling::Rename>(
        readRequest(polling::kSystemNameRequest, longest, Command::TerminalRequestNewer)));
    EXPECT_TRUE(std::holds_alternative<polling::Refuse>(
        readRequest(polling::kSystemNameRequest, longest + u'Ω', Command::TerminalRequestNewer)));
}

TEST(Replies, FromTheExchangeAndTheUnitsAnswer)
{
    using link::Result;
    using polling::RequestReply;
    EXPECT_EQ(polling::replyOf(Result::Ok, 255), RequestReply::Done);
    EXPECT_EQ(polling::replyOf(Result::Ok, 0), RequestReply::Refused);
    EXPECT_EQ(polling::replyOf(Result::Ok, 1), RequestReply::OtherAnswer);
    EXPECT_EQ(polling::replyOf(Result::NoAnswer, 255), RequestReply::NoAnswer);
    EXPECT_EQ(polling::replyOf(Result::Failed, 255), RequestReply::NoAnswer);
    EXPECT_EQ(polling::replyOf(Result::NotSupported, 255), RequestReply::NoAnswer);
    EXPECT_EQ(polling::replyOf(Result::UnitProgramming, 255), RequestReply::Programming);
}

} // namespace
