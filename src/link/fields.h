#pragma once
// Decoders and encoders of the fields of units' replies, memory pages, command
// parameters and the settings block. Every function checks its bounds: a field that
// lies (partly) outside the array reads as zero / empty (a null date-time for a stamp)
// and each byte a write would put outside is dropped, so a short or malformed buffer
// from a unit can never be read or written past its end.

#include "link/namespace.h"

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <span>

namespace veltrano::link {

using Bytes = std::span<const std::uint8_t>;
using MutableBytes = std::span<std::uint8_t>;

struct StampWithFlag {
    QDateTime stamp;
    bool flag = false;
};

// Bytes from offset up to the first zero byte (or the end of the array), Latin-1.
[[nodiscard]] QString readText(Bytes bytes, int offset);
// Latin-1 code of each character, then a zero byte.
void writeText(MutableBytes bytes, int offset, const QString& text);
[[nodiscard]] bool testBit(std::uint8_t value, int n);
// The byte at offset, 0..255.
[[nodiscard]] int readByte(Bytes bytes, int offset);
// hour, minute, day, month, year-2000 with overflow carried as date arithmetic does.
[[nodiscard]] QDateTime readStamp(Bytes bytes, int offset);
[[nodiscard]] StampWithFlag readStampWithFlag(Bytes bytes, int offset);
// Signed tenths, most significant byte first, sign in bit 5 of the first byte.
[[nodiscard]] float readTenths(Bytes bytes, int offset);
// Little-endian 32-bit at offset+1..offset+4, divided by 5, truncated.
[[nodiscard]] std::int32_t readCount5(Bytes bytes, int offset);
[[nodiscard]] std::int32_t readWord(Bytes bytes, int offset);
[[nodiscard]] std::int64_t readLong(Bytes bytes, int offset);
[[nodiscard]] std::int32_t readLong24(Bytes bytes, int offset);
void writeWord(MutableBytes bytes, int offset, int value);

void writeByte(MutableBytes bytes, int offset, int value); // value modulo 256
// At most width - 1 characters of the text, then a zero byte: the field always ends
// inside its width.
void writeTextField(MutableBytes bytes, int offset, int width, const QString& text);
// Fields out of a byte's range are clamped to 0..255 (years to 2000..2255).
void writeStamp(MutableBytes bytes, int offset, const QDateTime& at);
// Rounded to tenths; the magnitude saturates at 819.1 (0x1FFF), also for an infinite
// or huge one, zero carries no sign and not a number writes as zero.
void writeTenths(MutableBytes bytes, int offset, double value);
void writeLong(MutableBytes bytes, int offset, std::uint32_t value);
void writeLong24(MutableBytes bytes, int offset, std::uint32_t value); // low 24 bits
// Little-endian single precision as the settings block holds it. The encoder drops
// the bits beyond the 23 of the mantissa (no rounding), writes 0 as four zero bytes
// (also for a magnitude too small to hold) and saturates above the largest single;
// the decoder reads four zero bytes as 0 and treats an exponent of 0 like any other.
void writeSingle(MutableBytes bytes, int offset, double value);
[[nodiscard]] float readSingle(Bytes bytes, int offset);

} // namespace veltrano::link
