/*
 * Checks the codec for stored point names. In a stored name, codes from kFirstLetterCode up name
 * Greek capitals, 0xFF followed by a number from 1 to 36 inserts a word from the vocabulary, a
 * zero byte ends the name, and other bytes pass through a code page. DecodePointName builds the
 * shown text, HexByte and HexName turn stored bytes into uppercase hex, and nameBytes parses that
 * hex back, so a stored name survives HexName followed by nameBytes unchanged.
 */
#include "link/name_code.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace {
namespace link = veltrano::link;
}

// Declared in Qt's namespace so that gtest finds it by argument-dependent lookup on QString and
// prints failing names in quotes.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

using Codes = std::vector<std::uint8_t>;

// Letter code 145 sits at index 145 minus kFirstLetterCode, and word number n sits at index n - 1,
// so 0xFF 0x01 decodes to the first word.
TEST(NameCode, VocabularyHasItsLettersAndWordsInCodeOrder)
{
    ASSERT_EQ(link::nameLetters().size(), link::kLetterCount);
    EXPECT_EQ(link::nameLetters().front(), QStringLiteral("Α"));
    EXPECT_EQ(link::nameLetters().at(145 - link::kFirstLetterCode), QStringLiteral("Σ"));
    EXPECT_EQ(link::nameLetters().back(), QStringLiteral("Ω"));
    ASSERT_EQ(link::nameWords().size(), link::kWordCount);
    EXPECT_EQ(link::nameWords().at(0), QStringLiteral("ΘΑΛΑΜΟΣ"));
    EXPECT_EQ(link::nameWords().at(11), QStringLiteral("ΤΥΡΟΚΟΜΙΚΑ"));
    EXPECT_EQ(link::nameWords().at(28), QStringLiteral("ΑΠΟΘΗΚΗ"));
    EXPECT_EQ(link::nameWords().at(35), QStringLiteral("ΑΡΙΣΤΕΡΑ"));
}

struct DecodeCase {
    const char* what;
    Codes bytes;
    int start;
    QString shown;
};

// A word is set off by a space from whatever stands next to it, while letters, digits and
// punctuation run together. Word number 0x25 (37) yields an empty word but keeps both spaces,
// giving two spaces between Α and Β, and a buffer that ends right after 0xFF simply ends the name.
TEST(NameCode, DecodesNamesAsShown)
{
    const DecodeCase cases[] = {
        {"word, letter, digit", {0xFF, 0x01, 0x80, 0x31, 0x00}, 0, QStringLiteral("ΘΑΛΑΜΟΣ Α1")},
        {"letter then word", {0x80, 0xFF, 0x02, 0x00}, 0, QStringLiteral("Α ΨΑΡΙΚΑ")},
        {"word then word", {0xFF, 0x02, 0xFF, 0x03, 0x00}, 0, QStringLiteral("ΨΑΡΙΚΑ ΚΡΕΑΤΑ")},
        {"digit then word", {0x32, 0xFF, 0x04, 0x00}, 0, QStringLiteral("2 ΨΥΓΕΙΟ")},
        {"characters run together", {0x2D, 0x2F, 0x39, 0x97, 0x00}, 0, QStringLiteral("-/9Ω")},
        {"from a start position", {0x80, 0x00, 0x81, 0x82, 0x00}, 2, QStringLiteral("ΒΓ")},
        {"empty name", {0x00, 0x80}, 0, QString()},
        {"word number outside 1..36 shows nothing",
         {0x80, 0xFF, 0x25, 0x81, 0x00},
         0,
         QStringLiteral("Α  Β")},
        {"word number 0 is the terminator, not stepped over",
         {0x80, 0xFF, 0x00, 0x81, 0x00},
         0,
         QStringLiteral("Α")},
        {"word mark at the end of the buffer", {0x80, 0xFF}, 0, QStringLiteral("Α")},
        {"no zero byte: ends with the buffer", {0x80, 0x81}, 0, QStringLiteral("ΑΒ")},
        {"start past the end", {0x80, 0x00}, 5, QString()},
        {"negative start", {0x80, 0x00}, -1, QString()},
        {"code page: Greek small letter", {0xE1, 0x00}, 0, QStringLiteral("α")},
        {"code page: ASCII letter", {0x41, 0x00}, 0, QStringLiteral("A")},
    };
    for (const DecodeCase& c : cases)
        EXPECT_EQ(link::DecodePointName(c.bytes, c.start), c.shown) << c.what;
}

TEST(NameCode, HexDigitsOfBytesAndNames)
{
    EXPECT_EQ(link::HexByte(0), QStringLiteral("00"));
    EXPECT_EQ(link::HexByte(0x0A), QStringLiteral("0A"));
    EXPECT_EQ(link::HexByte(0x80), QStringLiteral("80"));
    EXPECT_EQ(link::HexByte(0xFF), QStringLiteral("FF"));

    // HexName copies the bytes from start through the first zero. With no zero, as in 0x80 0x81,
    // it appends 00, and a start past the end gives only 00.
    const Codes stored{0x80, 0xFF, 0x05, 0x00, 0x33};
    EXPECT_EQ(link::HexName(stored, 0), QStringLiteral("80FF0500"));
    EXPECT_EQ(link::HexName(stored, 3), QStringLiteral("00"));
    EXPECT_EQ(link::HexName(Codes{0x80, 0x81}, 0), QStringLiteral("808100"));
    EXPECT_EQ(link::HexName(stored, 9), QStringLiteral("00"));
}

// Hex digits are read in pairs in either case. Parsing stops at the first 00 and drops what
// follows, so "800081" gives 80 00; the terminator is appended when missing, and empty text
// becomes a lone zero. An odd digit count, a non-hex character, a space or a sign gives nullopt.
TEST(NameCode, CodeTextGivesTheBytesUpToTheTerminator)
{
    using link::nameBytes;
    EXPECT_EQ(nameBytes(QStringLiteral("FF01803100")), (Codes{0xFF, 0x01, 0x80, 0x31, 0x00}));
    EXPECT_EQ(nameBytes(QStringLiteral("80ff0500")), (Codes{0x80, 0xFF, 0x05, 0x00}));
    EXPECT_EQ(nameBytes(QStringLiteral("800081")), (Codes{0x80, 0x00}));
    EXPECT_EQ(nameBytes(QStringLiteral("8081")), (Codes{0x80, 0x81, 0x00}));
    EXPECT_EQ(nameBytes(QString()), (Codes{0x00}));
    EXPECT_EQ(nameBytes(QStringLiteral("800")), std::nullopt);
    EXPECT_EQ(nameBytes(QStringLiteral("80G0")), std::nullopt);
    EXPECT_EQ(nameBytes(QStringLiteral(" 8")), std::nullopt);
    EXPECT_EQ(nameBytes(QStringLiteral("+8")), std::nullopt);
}

TEST(NameCode, CodeTextOfAStoredNameDecodesToTheSameName)
{
    // 0x1D and 0x22 are word numbers 29 and 34, and 0x90 is a letter code, so the round trip
    // passes two word marks, a letter, a hyphen and a digit.
    const Codes stored{0xFF, 0x1D, 0x90, 0x2D, 0x31, 0xFF, 0x22, 0x00};
    const auto again = link::nameBytes(link::HexName(stored, 0));
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, stored);
    EXPECT_EQ(link::DecodePointName(*again, 0), QStringLiteral("ΑΠΟΘΗΚΗ Ρ-1 ΚΑΤΩ"));
}

} // namespace
