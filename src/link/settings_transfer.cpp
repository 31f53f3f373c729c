#include "link/settings_transfer.h"

#include "link/commands.h"
#include "link/fields.h"
#include "link/frame.h"
#include "link/log.h"
#include "link/unit_commands.h"

#include <algorithm>

namespace veltrano::link {

namespace {

// Every settings command carries the security code as text from byte 1, with its zero
// byte; at most 8 digits, so it ends by byte 9.
constexpr int kCodeOffset = 1;
constexpr int kCodeEnd = 10;
constexpr int kPieceAddressOffset = 10; // ReadSettingsBlock: address of the piece, 16 bits
constexpr int kReadFirstFree = 12;
constexpr int kClockOffset = 10; // SetClock: four packed bytes
constexpr int kClockFirstFree = 14;

constexpr int kStreamPauseMs = 200;
constexpr int kAfterStreamMs = 2000;

CommandFrame codeFrame(Command command, const QString& code)
{
    CommandFrame frame{};
    frame[0] = link::code(command);
    writeText(MutableBytes(frame).first(kCodeEnd), kCodeOffset, code);
    return frame;
}

// The substitution of the stream's characters; the colon passes as it is.
constexpr char kPlain[] = "0123456789ABCDEF";
constexpr char kScrambled[] = "8976543201DFEACB";

void sendText(SerialLine& line, const QByteArray& text)
{
    line.write(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()),
                                             static_cast<std::size_t>(text.size())));
}

bool acknowledged(const QByteArray& collected)
{
    return collected.contains('~') || collected.contains('@');
}

QByteArray hexDigits(int value, int digits)
{
    return QByteArray::number(value, 16).toUpper().rightJustified(digits, '0');
}

} // namespace

Result readSettingsPiece(SerialLine& line, const QString& code, int piece, std::uint8_t* answerByte,
                         std::span<std::uint8_t, kSettingsPieceBytes> into)
{
    CommandFrame frame = codeFrame(Command::ReadSettingsBlock, code);
    writeWord(frame, kPieceAddressOffset, piece * kSettingsPieceBytes);
    ReplyBuffer reply{};
    const Result result = sendCommand(line, frame, reply, kReadFirstFree);
    if (result == Result::Ok) {
        *answerByte = reply[0];
        std::copy_n(reply.begin() + 1, kSettingsPieceBytes, into.begin());
    }
    return result;
}

Result startSettingsWrite(SerialLine& line, const QString& code, std::uint8_t* answerByte)
{
    CommandFrame frame = codeFrame(Command::StartSettingsWrite, code);
    ReplyBuffer reply{};
    const Result result = sendCommand(line, frame, reply, kCodeEnd);
    if (result == Result::Ok)
        *answerByte = reply[0];
    return result;
}

std::array<std::uint8_t, 4> packClock(const UnitClock& at)
{
    return {static_cast<std::uint8_t>(shiftByte(at.hour, 3) | shiftByte(at.minute, -3)),
            static_cast<std::uint8_t>(shiftByte(at.minute, 5) | (at.day & 0xFF)),
            static_cast<std::uint8_t>(at.month & 0xFF),
            static_cast<std::uint8_t>((at.year - 2000) & 0xFF)};
}

Result setUnitClock(SerialLine& line, const QString& code, const UnitClock& at)
{
    CommandFrame frame = codeFrame(Command::SetClock, code);
    const std::array<std::uint8_t, 4> packed = packClock(at);
    std::copy(packed.begin(), packed.end(), frame.begin() + kClockOffset);
    ReplyBuffer reply{};
    return sendCommand(line, frame, reply, kClockFirstFree);
}

Result checkSettingsStored(SerialLine& line, bool* notStored)
{
    const Reply<UnitStatus> status = readNewerStatus(line);
    if (status.ok())
        *notStored = status.value.settingsNotStored();
    return status.result;
}

QByteArray settingsRecord(std::span<const std::uint8_t, kSettingsBytes> block, int address)
{
    QByteArray record = ":" + hexDigits(kRecordBytes, 2) + hexDigits(address, 4) + "00";
    for (int i = 0; i < kRecordBytes; ++i)
        record += hexDigits(block[static_cast<std::size_t>(address + i)], 2);
    return record + hexDigits(recordChecksum(record), 2);
}

std::uint8_t recordChecksum(const QByteArray& record)
{
    unsigned sum = 0;
    for (qsizetype at = 1; at + 1 < record.size(); at += 2)
        sum += record.mid(at, 2).toUInt(nullptr, 16);
    return static_cast<std::uint8_t>((0x100U - (sum & 0xFFU)) & 0xFFU);
}

QByteArray scrambleRecord(const QByteArray& record)
{
    QByteArray out = record;
    for (char& c : out) {
        const char* at = std::find(std::begin(kPlain), std::end(kPlain) - 1, c);
        if (at != std::end(kPlain) - 1)
            c = kScrambled[at - kPlain];
    }
    return out;
}

void beginSettingsStream(SerialLine& line)
{
    if (!line.setXonXoff(true))
        qCWarning(lcLink) << "the line refuses XON/XOFF; the stream goes on without it";
    commDelay(line, kStreamPauseMs);
    line.discardInput();
    line.writeByte(static_cast<std::uint8_t>(kStreamStart));
}

bool sendRecord(SerialLine& line, const Clock& clock, const QByteArray& record)
{
    sendText(line, scrambleRecord(record));
    const std::int64_t sentMs = clock.nowMs();
    QByteArray collected;
    for (;;) {
        while (line.bytesWaiting() > 0)
            collected.append(static_cast<char>(line.readByte()));
        if (acknowledged(collected))
            return true;
        // Capped, so that a clock set back meanwhile does not stretch the limit.
        const std::int64_t left =
            std::min<std::int64_t>(sentMs + kRecordAckMs - clock.nowMs(), kRecordAckMs);
        if (left <= 0 || line.lost()) {
            qCDebug(lcLink) << "no acknowledgement of" << record.left(7);
            return false;
        }
        (void)line.waitForBytes(1, static_cast<int>(left));
    }
}

void sendEndRecord(SerialLine& line)
{
    sendText(line, scrambleRecord(kEndRecord));
}

bool endSettingsStream(SerialLine& line, int baud)
{
    commDelay(line, kAfterStreamMs);
    const bool speed = line.setBaudRate(baud);
    const bool handshake = line.setXonXoff(false);
    return speed && handshake;
}

} // namespace veltrano::link
