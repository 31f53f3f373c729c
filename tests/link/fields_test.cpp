/*
 * Checks the link field readers and writers against fixed byte arrays. Fixed-size readers give a
 * neutral value (zero, false or an invalid stamp) when the offset is negative or the field does
 * not fit, while text stops at the buffer end; writers are run on arrays prefilled with 0xEE so
 * any byte they touch shows, and they keep whatever part of a field lies inside the buffer. Each
 * reader is wrapped to the one Decoder signature so a single case table drives them all.
 * Round-trip tests then pair writeWord, writeText, writeTenths, writeStamp and writeSingle with
 * their readers, including clamping and single-precision bit patterns.
 */
#include "link/fields.h"

#include <QVariant>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <ostream>
#include <vector>

namespace {
namespace link = veltrano::link;
}

// Readable values in failure messages.
void PrintTo(const QVariant& v, std::ostream* os)
{
    *os << v.typeName() << " " << v.toString().toStdString();
}

namespace {

using Decoder = QVariant (*)(link::Bytes, int);

QVariant text(link::Bytes b, int o)
{
    return link::readText(b, o);
}
// An invalid QDateTime formats as an empty string, which is what the partly-outside and
// negative-offset stamp cases compare against.
QVariant stamp(link::Bytes b, int o)
{
    return link::readStamp(b, o).toString(Qt::ISODate);
}
// The flag is appended as " set" or " clear" so one string checks both parts; the flag-outside
// case shows that a missing sixth byte reads as clear while the five stamp bytes are still
// decoded.
QVariant stampFlag(link::Bytes b, int o)
{
    const auto s = link::readStampWithFlag(b, o);
    return s.stamp.toString(Qt::ISODate)
           + (s.flag ? QStringLiteral(" set") : QStringLiteral(" clear"));
}
// One decimal, so that a negative zero would show as "-0.0".
QVariant tenths(link::Bytes b, int o)
{
    return QString::number(link::readTenths(b, o), 'f', 1);
}
QVariant count5(link::Bytes b, int o)
{
    return link::readCount5(b, o);
}
QVariant byte(link::Bytes b, int o)
{
    return link::readByte(b, o);
}
QVariant word(link::Bytes b, int o)
{
    return link::readWord(b, o);
}
QVariant long32(link::Bytes b, int o)
{
    return QVariant::fromValue(link::readLong(b, o));
}
QVariant long24(link::Bytes b, int o)
{
    return link::readLong24(b, o);
}
// testBit of the first byte; the offset is the bit number.
QVariant bit(link::Bytes b, int n)
{
    return link::testBit(b[0], n);
}

// One row of the decoder table: a description printed on failure, the input bytes, the offset, the
// wrapper to call and the expected QVariant.
struct DecodeCase {
    const char* what;
    std::vector<std::uint8_t> bytes;
    int offset;
    Decoder decode;
    QVariant expected;
};

// Tenths are a big-endian 16-bit count of tenths with 0x2000 as the sign bit: 0x012C is 300,
// giving 30.0, and 0x212C gives -30.0; 0xDFFF has that bit clear and reads as 57343, giving
// 5734.3. count5 skips the first byte, reads the next four as a little-endian 32-bit number and
// divides by 5 dropping the remainder, so 0x0E = 14 gives 2 and 0xFFFFFFFF gives 858993459. Words
// and longs are little-endian and unsigned.
TEST(Fields, DecodersGiveTheDocumentedValues)
{
    // A, B, a zero byte, then C: offset 0 reads up to the zero, offset 2 starts on it and gives
    // empty text, offset 3 runs to the buffer end without a terminator, and offset 4 is just past
    // the end.
    const std::vector<std::uint8_t> abc = {0x41, 0x42, 0x00, 0x43};
    // Stamp bytes are hour, minute, day, month and year after 2000, with seconds always zero.
    // Parts out of range roll over into the next unit: month 13 of 2007 becomes January 2008, day
    // 0 of January 2010 becomes 31 December 2009, hour 25 becomes 01:00 of the next day, and 31
    // February 2007 becomes 3 March.
    const DecodeCase cases[] = {
        {"text up to the zero byte", abc, 0, text, QStringLiteral("AB")},
        {"text at the zero byte is empty", abc, 2, text, QString()},
        {"text ends at the array end without zero byte", abc, 3, text, QStringLiteral("C")},
        {"text without any zero byte", {0x31, 0x2E, 0x32, 0x32}, 0, text, QStringLiteral("1.22")},
        {"text is Latin-1", {0xE9, 0x00}, 0, text, QStringLiteral("\u00E9")},
        {"text at the array end", abc, 4, text, QString()},
        {"text past the array end", abc, 40, text, QString()},
        {"text at a negative offset", abc, -1, text, QString()},

        {"byte", {0x00, 0xFF}, 1, byte, 255},
        {"byte past the array end", abc, 4, byte, 0},
        {"byte at a negative offset", abc, -1, byte, 0},

        {"stamp", {13, 45, 31, 12, 7}, 0, stamp, QStringLiteral("2007-12-31T13:45:00")},
        {"stamp day 0 of January",
         {0, 0, 0, 1, 10},
         0,
         stamp,
         QStringLiteral("2009-12-31T00:00:00")},
        {"stamp month 13", {8, 30, 5, 13, 7}, 0, stamp, QStringLiteral("2008-01-05T08:30:00")},
        {"stamp month 0", {0, 0, 15, 0, 8}, 0, stamp, QStringLiteral("2007-12-15T00:00:00")},
        {"stamp hour 25", {25, 0, 31, 12, 7}, 0, stamp, QStringLiteral("2008-01-01T01:00:00")},
        {"stamp minute 60", {10, 60, 1, 1, 8}, 0, stamp, QStringLiteral("2008-01-01T11:00:00")},
        {"stamp 31 February", {0, 0, 31, 2, 7}, 0, stamp, QStringLiteral("2007-03-03T00:00:00")},
        {"stamp 29 February of a leap year",
         {12, 0, 29, 2, 8},
         0,
         stamp,
         QStringLiteral("2008-02-29T12:00:00")},
        {"stamp at an offset",
         {9, 9, 13, 45, 31, 12, 7},
         2,
         stamp,
         QStringLiteral("2007-12-31T13:45:00")},
        {"stamp partly outside", {13, 45, 31, 12}, 0, stamp, QString()},
        {"stamp at a negative offset", {13, 45, 31, 12, 7}, -1, stamp, QString()},
        {"stamp with flag set",
         {13, 45, 31, 12, 7, 2},
         0,
         stampFlag,
         QStringLiteral("2007-12-31T13:45:00 set")},
        {"stamp with flag clear",
         {13, 45, 31, 12, 7, 0},
         0,
         stampFlag,
         QStringLiteral("2007-12-31T13:45:00 clear")},
        {"stamp with flag outside",
         {13, 45, 31, 12, 7},
         0,
         stampFlag,
         QStringLiteral("2007-12-31T13:45:00 clear")},

        {"tenths positive", {0x01, 0x2C}, 0, tenths, QStringLiteral("30.0")},
        {"tenths negative", {0x21, 0x2C}, 0, tenths, QStringLiteral("-30.0")},
        {"tenths half", {0x00, 0x05}, 0, tenths, QStringLiteral("0.5")},
        {"tenths negative zero is zero", {0x20, 0x00}, 0, tenths, QStringLiteral("0.0")},
        {"tenths largest", {0xDF, 0xFF}, 0, tenths, QStringLiteral("5734.3")},
        {"tenths partly outside", {0x01, 0x2C}, 1, tenths, QStringLiteral("0.0")},

        {"count5 ignores its first byte", {0x00, 0x0E, 0, 0, 0}, 0, count5, 2},
        {"count5 ignores its first byte whatever it is", {0xFF, 0x0E, 0, 0, 0}, 0, count5, 2},
        {"count5 of all ones", {0, 0xFF, 0xFF, 0xFF, 0xFF}, 0, count5, 858993459},
        {"count5 partly outside", {0, 0x0E, 0, 0}, 0, count5, 0},

        {"word", {0x2C, 0x01}, 0, word, 300},
        {"word unsigned", {0xFF, 0xFF}, 0, word, 65535},
        {"word partly outside", {0x2C, 0x01}, 1, word, 0},
        {"long",
         {0x78, 0x56, 0x34, 0x12},
         0,
         long32,
         QVariant::fromValue(std::int64_t{0x12345678})},
        {"long unsigned",
         {0xFF, 0xFF, 0xFF, 0xFF},
         0,
         long32,
         QVariant::fromValue(std::int64_t{4294967295})},
        {"long partly outside",
         {0x78, 0x56, 0x34},
         0,
         long32,
         QVariant::fromValue(std::int64_t{0})},
        {"long24", {0x00, 0x80, 0x01}, 0, long24, 98304},
        {"long24 largest", {0xFF, 0xFF, 0xFF}, 0, long24, 16777215},
        {"long24 partly outside", {0x00, 0x80, 0x01}, 1, long24, 0},

        {"bit 5 of 0x20", {0x20}, 5, bit, true},
        {"bit 4 of 0x20", {0x20}, 4, bit, false},
        {"bit 7 of 0x80", {0x80}, 7, bit, true},
        {"bit 8 does not exist", {0xFF}, 8, bit, false},
        {"bit -1 does not exist", {0xFF}, -1, bit, false},
    };
    for (const DecodeCase& c : cases)
        EXPECT_EQ(c.decode(c.bytes, c.offset), c.expected) << c.what;
}

// Each lambda ignores its int argument and captures nothing, so it converts to the plain function
// pointer. A text cut at the array end gets no zero byte, and a word at the last byte writes only
// its low byte 0x2C.
TEST(Fields, EncodersWriteInsideTheArrayOnly)
{
    struct Case {
        const char* what;
        void (*encode)(link::MutableBytes, int);
        std::vector<std::uint8_t> expected; // of a 5-byte array filled with 0xEE
    };
    const Case cases[] = {
        {"word 300",
         [](link::MutableBytes b, int) { link::writeWord(b, 1, 300); },
         {0xEE, 0x2C, 0x01, 0xEE, 0xEE}},
        {"word 32767",
         [](link::MutableBytes b, int) { link::writeWord(b, 0, 32767); },
         {0xFF, 0x7F, 0xEE, 0xEE, 0xEE}},
        {"word at the last byte keeps the part that fits",
         [](link::MutableBytes b, int) { link::writeWord(b, 4, 300); },
         {0xEE, 0xEE, 0xEE, 0xEE, 0x2C}},
        {"word past the end",
         [](link::MutableBytes b, int) { link::writeWord(b, 5, 300); },
         {0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
        {"word at a negative offset",
         [](link::MutableBytes b, int) { link::writeWord(b, -2, 300); },
         {0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
        {"text with its zero byte",
         [](link::MutableBytes b, int) { link::writeText(b, 1, "12"); },
         {0xEE, 0x31, 0x32, 0x00, 0xEE}},
        {"empty text is a zero byte",
         [](link::MutableBytes b, int) { link::writeText(b, 2, ""); },
         {0xEE, 0xEE, 0x00, 0xEE, 0xEE}},
        {"text cut at the array end",
         [](link::MutableBytes b, int) { link::writeText(b, 2, "1234"); },
         {0xEE, 0xEE, 0x31, 0x32, 0x33}},
        {"text past the end",
         [](link::MutableBytes b, int) { link::writeText(b, 9, "12"); },
         {0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bytes(5, 0xEE);
        c.encode(bytes, 0);
        EXPECT_EQ(bytes, c.expected) << c.what;
    }
}

// The text fills bytes 1 to 8 with its zero at 9, so the word at 10 and 11 sits right after it;
// both reading back shows the text writer stops at its terminator and does not overwrite the word.
TEST(Fields, WrittenWordAndTextReadBack)
{
    std::vector<std::uint8_t> bytes(15, 0xEE);
    link::writeWord(bytes, 10, 300);
    link::writeText(bytes, 1, QStringLiteral("A1000001"));
    EXPECT_EQ(link::readWord(bytes, 10), 300);
    EXPECT_EQ(link::readText(bytes, 1), QStringLiteral("A1000001"));
}

TEST(Fields, MoreEncodersWriteInsideTheArrayOnly)
{
    struct Case {
        const char* what;
        void (*encode)(link::MutableBytes);
        std::vector<std::uint8_t> expected; // of a 6-byte array filled with 0xEE
    };
    const Case cases[] = {
        {"byte modulo 256",
         [](link::MutableBytes b) { link::writeByte(b, 1, 0x1FF); },
         {0xEE, 0xFF, 0xEE, 0xEE, 0xEE, 0xEE}},
        {"byte past the end",
         [](link::MutableBytes b) { link::writeByte(b, 6, 1); },
         {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
        {"text field that fits",
         [](link::MutableBytes b) { link::writeTextField(b, 1, 4, "12"); },
         {0xEE, 0x31, 0x32, 0x00, 0xEE, 0xEE}},
        {"text field keeps its zero byte inside its width",
         [](link::MutableBytes b) { link::writeTextField(b, 1, 3, "1234"); },
         {0xEE, 0x31, 0x32, 0x00, 0xEE, 0xEE}},
        {"text field of no width",
         [](link::MutableBytes b) { link::writeTextField(b, 1, 0, "1"); },
         {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
        {"stamp",
         [](link::MutableBytes b) {
             link::writeStamp(b, 1, QDateTime(QDate(2007, 12, 31), QTime(13, 45)));
         },
         {0xEE, 13, 45, 31, 12, 7}},
        {"stamp before 2000 clamps its year",
         [](link::MutableBytes b) {
             link::writeStamp(b, 0, QDateTime(QDate(1999, 1, 2), QTime(3, 4)));
         },
         {3, 4, 2, 1, 0, 0xEE}},
        {"stamp cut at the array end",
         [](link::MutableBytes b) {
             link::writeStamp(b, 3, QDateTime(QDate(2007, 12, 31), QTime(13, 45)));
         },
         {0xEE, 0xEE, 0xEE, 13, 45, 31}},
        {"tenths",
         [](link::MutableBytes b) { link::writeTenths(b, 0, -30.0); },
         {0x21, 0x2C, 0xEE, 0xEE, 0xEE, 0xEE}},
        {"long",
         [](link::MutableBytes b) { link::writeLong(b, 1, 0x12345678U); },
         {0xEE, 0x78, 0x56, 0x34, 0x12, 0xEE}},
        {"long24 keeps the low 24 bits",
         [](link::MutableBytes b) { link::writeLong24(b, 2, 0xAB018000U); },
         {0xEE, 0xEE, 0x00, 0x80, 0x01, 0xEE}},
        {"long at a negative offset keeps the part inside",
         [](link::MutableBytes b) { link::writeLong(b, -2, 0x12345678U); },
         {0x34, 0x12, 0xEE, 0xEE, 0xEE, 0xEE}},
        {"single",
         [](link::MutableBytes b) { link::writeSingle(b, 2, 30.0); },
         {0xEE, 0xEE, 0x00, 0x00, 0xF0, 0x41}},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bytes(6, 0xEE);
        c.encode(bytes);
        EXPECT_EQ(bytes, c.expected) << c.what;
    }
}

TEST(Fields, TenthsReadBackByTheDecoder)
{
    struct Case {
        double in;
        float out;
    };
    for (const Case c :
         {Case{30.0, 30.0f}, Case{-30.0, -30.0f}, Case{0.5, 0.5f}, Case{0.0, 0.0f},
          Case{-0.04, 0.0f}, Case{-12.34, -12.3f}, Case{819.1, 819.1f}, Case{5000.0, 819.1f},
          Case{-5000.0, -819.1f}, Case{1e300, 819.1f}, Case{-1e300, -819.1f},
          Case{-std::numeric_limits<double>::infinity(), -819.1f},
          Case{std::numeric_limits<double>::quiet_NaN(), 0.0f}}) {
        // Starting from 0xFF, a byte no in-range tenths value begins with, lets the EXPECT_NE
        // below prove that every input, NaN included, was actually written.
        std::array<std::uint8_t, 2> bytes{0xFF, 0xFF};
        link::writeTenths(bytes, 0, c.in);
        EXPECT_NE(bytes[0], 0xFF);
        EXPECT_FLOAT_EQ(link::readTenths(bytes, 0), c.out) << c.in;
    }
}

TEST(Fields, StampReadsBackByTheDecoder)
{
    // No seconds, because the stamp has no byte for them; only then can the read value equal the
    // written one.
    const QDateTime at(QDate(2024, 3, 31), QTime(2, 59));
    std::array<std::uint8_t, 5> bytes{};
    link::writeStamp(bytes, 0, at);
    EXPECT_EQ(link::readStamp(bytes, 0), at);
}

// Writes a value as a single and reads the same four bytes back as an unsigned little-endian long,
// so the expected results can be written as plain bit patterns.
std::uint32_t singleBits(double value)
{
    std::array<std::uint8_t, 4> bytes{};
    link::writeSingle(bytes, 0, value);
    return static_cast<std::uint32_t>(link::readLong(bytes, 0));
}

// The patterns show the mantissa cut toward zero rather than rounded, no negative zero, underflow
// to all zero bits, and overflow to the largest finite single instead of infinity.
TEST(Fields, SingleKeepsTheMantissaBitsAndDropsTheRest)
{
    const std::pair<double, std::uint32_t> cases[] = {
        {0.0, 0x00000000},        // zero is four zero bytes
        {-0.0, 0x00000000},       // with no sign
        {30.0, 0x41F00000},       //
        {-25.0, 0xC1C80000},      // a scale of 4 mA = 0, 20 mA = 100 ...
        {6.25, 0x40C80000},       // ... is stored as R0 = -25, S = 6.25
        {0.5, 0x3F000000},        //
        {100.0, 0x42C80000},      //
        {0.1, 0x3DCCCCCD},        // the fraction alone is taken to single precision first
        {1.1, 0x3F8CCCCC},        // then bits beyond the 23 are dropped: the C cast gives ...CD
        {-12.3, 0xC144CCCC},      // the C cast gives 0xC144CCCD
        {16777217.0, 0x4B800000}, // 2^24 + 1: the last bit is dropped
        {1e-50, 0x00000000},      // too small for a single
        {1e50, 0x7F7FFFFF},       // too large: the largest single
    };
    for (const auto& [value, bits] : cases)
        EXPECT_EQ(singleBits(value), bits) << value;
}

TEST(Fields, SingleReadsBack)
{
    for (const double v : {30.0, -25.0, 6.25, 0.5, -0.75, 819.1, 1234.5678, -1e-3}) {
        std::array<std::uint8_t, 4> bytes{};
        link::writeSingle(bytes, 0, v);
        // A dropped bit costs at most one unit in the last place.
        EXPECT_NEAR(link::readSingle(bytes, 0), v, std::fabs(v) * 1.2e-7) << v;
    }
    // Four zero bytes read as exactly 0, not as 2^-127 times an implied 1.
    const std::array<std::uint8_t, 4> zero{};
    EXPECT_EQ(link::readSingle(zero, 0), 0.0f);
    // An exponent of 0 reads as 2^-127 times the mantissa, like any other exponent.
    const std::array<std::uint8_t, 4> tiny{0x00, 0x00, 0x40, 0x00};
    EXPECT_FLOAT_EQ(link::readSingle(tiny, 0), static_cast<float>(std::ldexp(1.5, -127)));
    // Two bytes cannot hold a four-byte single, so the reader gives 0.
    const std::array<std::uint8_t, 2> short_{0x00, 0x40};
    EXPECT_EQ(link::readSingle(short_, 0), 0.0f);
}

} // namespace
