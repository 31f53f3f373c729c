#include "link/settings_transfer.h"

#include "link/clock.h"
#include "link/commands.h"
#include "link/scripted_line.h"
#include "link/timed_input.h"

#include <gtest/gtest.h>

namespace {
namespace link = veltrano::link;
}

namespace {

using link::settingsRecord;

std::array<std::uint8_t, link::kSettingsBytes> counting()
{
    std::array<std::uint8_t, link::kSettingsBytes> block{};
    for (int i = 0; i < link::kSettingsBytes; ++i)
        block[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i * 7 + 3);
    return block;
}

TEST(SettingsRecord, ZeroBytesAtAddressZeroCarryTheCheckValueF0)
{
    const std::array<std::uint8_t, link::kSettingsBytes> zeros{};
    EXPECT_EQ(settingsRecord(zeros, 0), ":1000000000000000000000000000000000000000F0");
}

TEST(SettingsRecord, LastAddressAndCheckValueOfEveryRecord)
{
    const auto block = counting();
    const QByteArray last = settingsRecord(block, 4080);
    EXPECT_EQ(last.left(9), ":100FF000");
    EXPECT_EQ(last.size(), 43);
    for (int address = 0; address < link::kSettingsBytes; address += link::kRecordBytes) {
        const QByteArray record = settingsRecord(block, address);
        // With its check value the digit pairs sum to 0 modulo 256.
        unsigned sum = 0;
        for (qsizetype at = 1; at < record.size(); at += 2)
            sum += record.mid(at, 2).toUInt(nullptr, 16);
        EXPECT_EQ(sum % 256, 0u) << record.constData();
        EXPECT_EQ(record, record.toUpper());
    }
}

TEST(SettingsRecord, ScramblingReplacesEveryDigitAndKeepsTheColon)
{
    EXPECT_EQ(link::scrambleRecord(":0123456789ABCDEF"), ":8976543201DFEACB");
    EXPECT_EQ(link::scrambleRecord(link::kEndRecord), ":88888889BB");
}

TEST(SettingsRecord, RecordChecksumIsTheTwosComplementOfTheLowByte)
{
    EXPECT_EQ(link::recordChecksum(":00000001"), 0xFF);
    EXPECT_EQ(link::recordChecksum(":10000000"), 0xF0);
    EXPECT_EQ(link::recordChecksum(":80800000"), 0x00);
}

TEST(UnitClock, PacksHourMinuteAndDayIntoTwoBytes)
{
    EXPECT_EQ(link::packClock({14, 37, 29, 2, 2008}),
              (std::array<std::uint8_t, 4>{116, 189, 2, 8}));
    EXPECT_EQ(link::packClock({23, 59, 31, 12, 2255}),
              (std::array<std::uint8_t, 4>{191, 127, 12, 255}));
    EXPECT_EQ(link::packClock({0, 0, 1, 1, 2000}), (std::array<std::uint8_t, 4>{0, 1, 1, 0}));
    EXPECT_EQ(link::shiftByte(0x81, 1), 0x02);
    EXPECT_EQ(link::shiftByte(0x81, -1), 0x40);
}

TEST(UnitClock, SetClockSendsTheCodeAndThePackedBytes)
{
    link::VirtualClock clock;
    linktest::ScriptedLine line(clock, {});
    ASSERT_EQ(link::setUnitClock(line, QStringLiteral("20061975"), {14, 37, 29, 2, 2008}),
              link::Result::Ok);
    ASSERT_GE(line.written.size(), std::size_t{link::kFrameSize});
    const std::vector<std::uint8_t> frame(line.written.begin(),
                                          line.written.begin() + link::kFrameSize);
    EXPECT_EQ(frame[0], link::code(link::Command::SetClock));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(frame.data()) + 1, 9),
              QByteArray("20061975\0", 9));
    EXPECT_EQ(std::vector<std::uint8_t>(frame.begin() + 10, frame.begin() + 14),
              (std::vector<std::uint8_t>{116, 189, 2, 8}));
}

TEST(SettingsPiece, ReadSendsTheCodeAndThePieceAddress)
{
    link::VirtualClock clock;
    linktest::ScriptedLine line(clock, {});
    std::uint8_t answer = 9;
    std::array<std::uint8_t, link::kSettingsPieceBytes> piece{};
    ASSERT_EQ(link::readSettingsPiece(line, QStringLiteral("1234"), 15, &answer, piece),
              link::Result::Ok);
    const std::vector<std::uint8_t> reply =
        linktest::goodReply(link::code(link::Command::ReadSettingsBlock));
    EXPECT_EQ(answer, reply[0]);
    EXPECT_TRUE(std::equal(piece.begin(), piece.end(), reply.begin() + 1));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(line.written.data()) + 1, 5),
              QByteArray("1234\0", 5));
    EXPECT_EQ(line.written[10], 0x00);
    EXPECT_EQ(line.written[11], 0x0F); // 15 x 256, little-endian
}

// A unit that answers each written record with pieces of text at given delays.
class AnsweringLine final : public link::SerialLine {
  public:
    struct Piece {
        int afterMs;
        QByteArray text;
    };

    AnsweringLine(link::VirtualClock& clock, std::vector<Piece> answer)
        : clock_(clock), input_(clock), answer_(std::move(answer))
    {
    }

    QByteArray written;

    void discardInput() override { input_.discardArrived(); }
    void discardOutput() override {}
    void write(std::span<const std::uint8_t> bytes) override
    {
        written.append(reinterpret_cast<const char*>(bytes.data()),
                       static_cast<qsizetype>(bytes.size()));
        for (const Piece& p : answer_) {
            for (const char c : p.text)
                input_.arrive(static_cast<std::uint8_t>(c), clock_.nowMs() + p.afterMs);
        }
    }
    int bytesWaiting() override { return input_.waiting(); }
    std::uint8_t readByte() override { return input_.take(); }
    bool waitForBytes(int count, int timeoutMs) override
    {
        return input_.waitFor(count, timeoutMs);
    }
    void delay(int ms) override { clock_.advance(ms); }
    bool setBaudRate(int) override { return true; }
    bool setXonXoff(bool) override { return true; }

  private:
    link::VirtualClock& clock_;
    linktest::TimedInput input_;
    std::vector<Piece> answer_;
};

struct AckCase {
    const char* what;
    std::vector<AnsweringLine::Piece> answer;
    bool acknowledged;
};

class RecordAcknowledgement : public ::testing::TestWithParam<AckCase> {};

TEST_P(RecordAcknowledgement, IsFoundAnywhereInTheCollectedInputWithinFiveSeconds)
{
    const AckCase& c = GetParam();
    link::VirtualClock clock;
    AnsweringLine line(clock, c.answer);
    const std::int64_t start = clock.nowMs();
    EXPECT_EQ(link::sendRecord(line, clock, link::kEndRecord), c.acknowledged) << c.what;
    EXPECT_EQ(line.written, QByteArray(":88888889BB"));
    EXPECT_LE(clock.nowMs() - start, link::kRecordAckMs);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RecordAcknowledgement,
    ::testing::Values(AckCase{"tilde", {{1, "~"}}, true}, AckCase{"at sign", {{1, "@"}}, true},
                      AckCase{"among other characters", {{2, "OK\r\n~\r\n"}}, true},
                      AckCase{"split over reads", {{1, "xx"}, {300, "yy"}, {700, "@zz"}}, true},
                      AckCase{"at the last moment", {{10, "."}, {4999, "~"}}, true},
                      AckCase{"after the limit", {{10, "."}, {5001, "~"}}, false},
                      AckCase{"other characters only", {{1, "?"}, {2000, "ERR"}}, false},
                      AckCase{"silent", {}, false}));

} // namespace
