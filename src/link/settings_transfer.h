#pragma once
// The settings block on the wire: the read in 256-byte pieces, the request for
// programming, the write stream of scrambled text records with its acknowledgements,
// the unit's clock and the check that the block was stored.

#include "link/namespace.h"

#include "link/clock.h"
#include "link/send_command.h"
#include "link/serial_line.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <span>

namespace veltrano::link {

inline constexpr int kSettingsBytes = 4096;
inline constexpr int kSettingsPieceBytes = 256; // one Command::ReadSettingsBlock
inline constexpr int kSettingsPieces = kSettingsBytes / kSettingsPieceBytes;
inline constexpr int kRecordBytes = 16; // data bytes of one text record
inline constexpr int kProgrammingBaud = 115200;
// How long the unit may take to acknowledge one record.
inline constexpr int kRecordAckMs = 5000;

// Answer byte of Command::ReadSettingsBlock and Command::StartSettingsWrite.
namespace answer {
inline constexpr std::uint8_t kWrongCode = 0;
inline constexpr std::uint8_t kReadFailed = 1;    // ReadSettingsBlock: any other value delivers
inline constexpr std::uint8_t kSwitchSpeed = 255; // StartSettingsWrite: ask again at 115200
} // namespace answer

// Command::ReadSettingsBlock for piece `piece` (0..15) with the security code. On Ok,
// `answerByte` holds the unit's answer and, when it delivered, `into` the piece.
[[nodiscard]] Result readSettingsPiece(SerialLine& line, const QString& code, int piece,
                                       std::uint8_t* answerByte,
                                       std::span<std::uint8_t, kSettingsPieceBytes> into);

// Command::StartSettingsWrite with the security code; on Ok `answerByte` holds the answer:
// wrong code, switch speed, or any other value to go ahead.
[[nodiscard]] Result startSettingsWrite(SerialLine& line, const QString& code,
                                        std::uint8_t* answerByte);

// A date and time as the unit's clock takes it.
struct UnitClock {
    int hour = 0;
    int minute = 0;
    int day = 1;
    int month = 1;
    int year = 2000;
};

// x shifted left by n bits (n > 0) or right by -n bits, keeping 8 bits.
[[nodiscard]] constexpr std::uint8_t shiftByte(int x, int n)
{
    const unsigned v = static_cast<unsigned>(x) & 0xFFU;
    return static_cast<std::uint8_t>((n >= 0 ? v << n : v >> -n) & 0xFFU);
}

// Bytes 10..13 of Command::SetClock: hhhhhmmm, mmmddddd, month, year - 2000.
[[nodiscard]] std::array<std::uint8_t, 4> packClock(const UnitClock& at);

// Command::SetClock with the security code.
[[nodiscard]] Result setUnitClock(SerialLine& line, const QString& code, const UnitClock& at);

// Command::Status after a write; on Ok `notStored` tells whether the unit failed to
// store the block (bit 1 of reply byte 1).
[[nodiscard]] Result checkSettingsStored(SerialLine& line, bool* notStored);

// The text record of the 16 bytes of `block` at `address`, before scrambling:
// ":10", the address in 4 digits, "00", the bytes in 2 digits each, the check value.
[[nodiscard]] QByteArray settingsRecord(std::span<const std::uint8_t, kSettingsBytes> block,
                                        int address);
// The check value of a record: the two's complement of the low byte of the sum of the
// digit pairs after the colon.
[[nodiscard]] std::uint8_t recordChecksum(const QByteArray& record);
[[nodiscard]] QByteArray scrambleRecord(const QByteArray& record);
inline constexpr char kEndRecord[] = ":00000001FF";
inline constexpr char kStreamStart = '*';

// The line set for the stream (XON/XOFF, input discarded after a pause) and "*" sent.
void beginSettingsStream(SerialLine& line);
// Sends the scrambled record and collects what arrives until it holds "~" or "@"
// (anywhere, in any piece) or kRecordAckMs have passed. True when acknowledged.
[[nodiscard]] bool sendRecord(SerialLine& line, const Clock& clock, const QByteArray& record);
// The end record, scrambled, without waiting for its acknowledgement.
void sendEndRecord(SerialLine& line);
// After the stream: a pause for the unit, then the line back at the unit's own speed
// without flow control. False when the line refuses the speed.
[[nodiscard]] bool endSettingsStream(SerialLine& line, int baud);

} // namespace veltrano::link
