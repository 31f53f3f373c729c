#pragma once
// Decoders of the fields of units' replies and memory pages, and the two encoders
// used for command parameters. Every function checks its bounds: a field that lies
// (partly) outside the array reads as zero / empty (a null date-time for a stamp) and
// each byte a write would put outside is dropped, so a short or malformed buffer from
// a unit can never be read or written past its end.

#include "link/namespace.h"

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <span>

namespace veltrano::link {

using Bytes = std::span<const std::uint8_t>;
using MutableBytes = std::span<std::uint8_t>;

struct StampWithFlag {
    QDateTime Stamp;
    bool Flag = false;
};

// Bytes from offset up to the first zero byte (or the end of the array), Latin-1.
[[nodiscard]] QString ReadText(Bytes bytes, int offset);
// Latin-1 code of each character, then a zero byte.
void WriteText(MutableBytes bytes, int offset, const QString& text);
[[nodiscard]] bool TestBit(std::uint8_t value, int n);
// hour, minute, day, month, year-2000 with overflow carried as date arithmetic does.
[[nodiscard]] QDateTime ReadStamp(Bytes bytes, int offset);
[[nodiscard]] StampWithFlag ReadStampWithFlag(Bytes bytes, int offset);
// Signed tenths, most significant byte first, sign in bit 5 of the first byte.
[[nodiscard]] float ReadTenths(Bytes bytes, int offset);
// Little-endian 32-bit at offset+1..offset+4, divided by 5, truncated.
[[nodiscard]] std::int32_t ReadCount5(Bytes bytes, int offset);
[[nodiscard]] std::int32_t ReadWord(Bytes bytes, int offset);
[[nodiscard]] std::int64_t ReadLong(Bytes bytes, int offset);
[[nodiscard]] std::int32_t ReadLong24(Bytes bytes, int offset);
void WriteWord(MutableBytes bytes, int offset, int value);

// "1.22" -> 122: the digits before the first "." followed by at most two
// characters after it (the whole text when there is no "."), read as an integer;
// 0 when that is not a number.
[[nodiscard]] int versionNumber(const QString& softver);

// Model families (plain case-sensitive substring tests of the model text).
[[nodiscard]] bool isFamily1(const QString& model); // contains "VELTRANO-1"
[[nodiscard]] bool isFamily2(const QString& model); // contains "VELTRANO-2"
// Inputs of a unit: 20 sensors and 4 mains inputs for the VELTRANO-1 family,
// 8 and 2 for every other model.
[[nodiscard]] int sensorCount(const QString& model);
[[nodiscard]] int mainsCount(const QString& model);

} // namespace veltrano::link
