/*
 * Checks the name composer, which builds a unit name from a fixed list of 72 entries: 24 letters,
 * 10 digits, a dash, a slash and 36 words, each with a hex code. Adding entries builds the shown
 * name and its code together. A word is set apart from its neighbours by a space, while single
 * characters run together. An entry is refused, with the name left unchanged, once 12 items are in
 * or the name would pass 40 characters.
 */
#include "settings/name_composer.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

// The printer sits in Qt's namespace, beside `QString`, so Google Test finds it by
// argument-dependent lookup.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

using settings::AddResult;
using settings::NameComposer;

// List positions of the composer's entries.
int letter(int n) // 0 = "Α"
{
    return n;
}
int digit(int d)
{
    // Digits follow the 24 letters, starting at position 24.
    return 24 + d;
}
int word(int code) // 1..36
{
    // Words fill positions 36 to 71 after the dash (34) and the slash (35), so word code 1 is at
    // position 36.
    return code + 35;
}
constexpr int kDash = 34;
constexpr int kSlash = 35;

TEST(NameComposer, EntriesAndTheirCodes)
{
    const auto& entries = settings::nameEntries();
    // The list's positions must stay as the helpers above compute them, or every case here would
    // pick the wrong entry.
    ASSERT_EQ(entries.size(), 72u);
    // Letters' codes are one byte each and words' codes are "FF" followed by the word's number in
    // hex: word 36 is "FF24".
    const std::tuple<int, const char*, const char*> expected[] = {
        {letter(0), "Α", "80"},       {letter(23), "Ω", "97"},
        {digit(0), "0", "30"},        {digit(9), "9", "39"},
        {kDash, "-", "2D"},           {kSlash, "/", "2F"},
        {word(1), "ΘΑΛΑΜΟΣ", "FF01"}, {word(36), "ΑΡΙΣΤΕΡΑ", "FF24"},
    };
    for (const auto& [position, text, code] : expected) {
        EXPECT_EQ(entries[std::size_t(position)].text, QString::fromUtf8(text)) << position;
        EXPECT_EQ(entries[std::size_t(position)].code, QString::fromUtf8(code)) << position;
    }
}

struct Composition {
    const char* what;
    std::vector<int> added;
    const char* name;
    const char* code;
    AddResult last;
};

TEST(NameComposer, ComposesNamesAndTheirCodes)
{
    const Composition cases[] = {
        {"word, letter, digit",
         {word(1), letter(0), digit(1)},
         "ΘΑΛΑΜΟΣ Α1",
         "FF018031",
         AddResult::Added},
        {"letter then word", {letter(0), word(2)}, "Α ΨΑΡΙΚΑ", "80FF02", AddResult::Added},
        {"word then word", {word(2), word(3)}, "ΨΑΡΙΚΑ ΚΡΕΑΤΑ", "FF02FF03", AddResult::Added},
        {"characters run together",
         {digit(1), kDash, kSlash, letter(23)},
         "1-/Ω",
         "312D2F97",
         AddResult::Added},
        {"nothing selected", {-1}, "", "", AddResult::NothingSelected},
        {"past the list", {72}, "", "", AddResult::NothingSelected},
    };
    for (const Composition& c : cases) {
        NameComposer composer;
        // Starts as `NothingSelected` so that a case adding nothing would expect that result.
        AddResult result = AddResult::NothingSelected;
        for (const int position : c.added)
            result = composer.add(position);
        EXPECT_EQ(composer.name(), QString::fromUtf8(c.name)) << c.what;
        EXPECT_EQ(composer.code(), QString::fromUtf8(c.code)) << c.what;
        EXPECT_EQ(result, c.last) << c.what;
    }
}

TEST(NameComposer, OkHandsBackTheCodeWithItsTerminatorAndTheCounterFollows)
{
    NameComposer composer;
    EXPECT_EQ(composer.counter(), QString());
    composer.add(word(1));
    // The counter is empty until something is added, then shows characters used against the 40
    // allowed; the 7 letters of the first word give "7/40".
    EXPECT_EQ(composer.counter(), QStringLiteral("7/40"));
    composer.add(letter(0));
    composer.add(digit(1));
    // The finished code is the code with "00" appended; the name "ΘΑΛΑΜΟΣ Α1" counts 10
    // characters.
    EXPECT_EQ(composer.finishedCode(), QStringLiteral("FF01803100"));
    EXPECT_EQ(composer.counter(), QStringLiteral("10/40"));
    EXPECT_EQ(composer.items(), 3);
}

TEST(NameComposer, TheThirteenthItemIsRefusedWhateverItsLength)
{
    NameComposer composer;
    for (int n = 0; n < settings::kNameItemLimit; ++n)
        ASSERT_EQ(composer.add(digit(n % 10)), AddResult::Added);
    for (const int position : {digit(0), letter(0), word(22)}) {
        // The item limit is checked before length, so even a long word is refused as too many
        // items, not too many characters.
        EXPECT_EQ(composer.add(position), AddResult::TooManyItems);
        EXPECT_EQ(composer.name(), QStringLiteral("012345678901"));
        EXPECT_EQ(composer.items(), 12);
    }
}

TEST(NameComposer, CharacterLimitRefusesWithoutTouchingTheName)
{
    // Three ten-letter words: "ΤΥΡΟΚΟΜΙΚΑ ΤΥΡΟΚΟΜΙΚΑ ΤΥΡΟΚΟΜΙΚΑ", 32 characters.
    NameComposer composer;
    for (int n = 0; n < 3; ++n)
        ASSERT_EQ(composer.add(word(12)), AddResult::Added);
    // Three ten-letter words and the two spaces between them make 32 characters.
    ASSERT_EQ(composer.characters(), 32);
    const QString name = composer.name();
    const QString code = composer.code();

    // A counted space and ten letters and one more would reach 44.
    EXPECT_EQ(composer.add(word(12)), AddResult::TooManyCharacters);
    EXPECT_EQ(composer.name(), name);
    EXPECT_EQ(composer.code(), code);
    EXPECT_EQ(composer.items(), 3);
    // A refusal leaves the counter, name, code and item count exactly as they were.
    EXPECT_EQ(composer.counter(), QStringLiteral("32/40"));

    // The space after the word is still pending: a letter takes 34, then single
    // characters up to exactly 40.
    EXPECT_EQ(composer.add(letter(0)), AddResult::Added);
    EXPECT_EQ(composer.characters(), 34);
    for (int n = 0; n < 6; ++n)
        ASSERT_EQ(composer.add(digit(n)), AddResult::Added);
    // Six digits after the letter make exactly 40, which is still allowed; the seventh is refused.
    EXPECT_EQ(composer.characters(), 40);
    EXPECT_EQ(composer.add(digit(9)), AddResult::TooManyCharacters);
    EXPECT_EQ(composer.name(), name + QStringLiteral(" Α012345"));
    EXPECT_EQ(composer.counter(), QStringLiteral("40/40"));
}

TEST(NameComposer, WordAfterALetterIsCheckedWithoutItsSpace)
{
    // "ΤΥΡΟΚΟΜΙΚΑ ΤΥΡΟΚΟΜΙΚΑ ΑΒΓΔΕΖ", 28 characters ending in a letter: a word of 10 needs 28 + 10
    // + 1 <= 40 and the uncounted space takes the name to 39.
    NameComposer composer;
    composer.add(word(12));
    composer.add(word(12));
    for (int n = 0; n < 6; ++n)
        composer.add(letter(n));
    ASSERT_EQ(composer.characters(), 28);
    EXPECT_EQ(composer.add(word(12)), AddResult::Added);
    // The word is let in because 28 + 10 + 1 = 39, within 40.
    EXPECT_EQ(composer.characters(), 39);
    // After the word its space counts: even a letter would take 41.
    EXPECT_EQ(composer.add(letter(0)), AddResult::TooManyCharacters);
    EXPECT_EQ(composer.characters(), 39);
}

TEST(NameComposer, ClearStartsAgainWithoutALeadingSpace)
{
    NameComposer composer;
    composer.add(word(1));
    // Clearing also empties the counter and item count, so the next entry is taken as the first
    // and gets no space before it.
    composer.clear();
    EXPECT_EQ(composer.name(), QString());
    EXPECT_EQ(composer.code(), QString());
    EXPECT_EQ(composer.counter(), QString());
    EXPECT_EQ(composer.items(), 0);
    composer.add(letter(0));
    EXPECT_EQ(composer.name(), QStringLiteral("Α"));
    EXPECT_EQ(composer.code(), QStringLiteral("80"));
}

} // namespace
