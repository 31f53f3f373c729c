#pragma once
// The code in which units keep the names of points, mains inputs and systems: Greek
// capitals as single bytes, words of a fixed vocabulary as the byte 255 and the
// word's number, other characters as single bytes, a zero byte at the end. The
// settings editor carries a name as its code text, two upper-case hexadecimal digits
// per byte, terminator included. Every function stays inside its buffer: a name
// without a zero byte ends where the buffer ends.

#include "link/namespace.h"

#include "link/fields.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

namespace veltrano::link {

inline constexpr std::uint8_t kFirstLetterCode = 128; // "Α"; "Ω" is 151
inline constexpr int kLetterCount = 24;
inline constexpr std::uint8_t kWordMark = 255; // followed by the word's number 1..36
inline constexpr int kWordCount = 36;

// "Α" to "Ω" in code order.
[[nodiscard]] const QStringList& nameLetters();
// The vocabulary; word c (1..36) at index c - 1.
[[nodiscard]] const QStringList& nameWords();

// The name as shown: a space between a word and what stands before or after it,
// letters and characters run together.
[[nodiscard]] QString DecodePointName(Bytes bytes, int start);
// Two upper-case hexadecimal digits.
[[nodiscard]] QString HexByte(std::uint8_t value);
// Code text of the name at start: every byte up to the first zero byte, then "00".
[[nodiscard]] QString HexName(Bytes bytes, int start);
// The bytes of a code text up to and including its first zero byte (a zero byte is
// added when the text has none); nothing when the text is not pairs of hexadecimal
// digits.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> nameBytes(const QString& codeText);

} // namespace veltrano::link
