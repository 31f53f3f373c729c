#include "link/fields.h"

#include <QTime>

#include <algorithm>
#include <cmath>

namespace veltrano::link {

namespace {

// True when bytes [offset, offset + width) all lie inside the array.
bool fits(Bytes bytes, int offset, int width)
{
    return offset >= 0 && width >= 0
           && static_cast<std::size_t>(offset) + static_cast<std::size_t>(width) <= bytes.size();
}

std::uint32_t at(Bytes bytes, int offset)
{
    return bytes[static_cast<std::size_t>(offset)];
}

std::uint8_t get(Bytes bytes, int offset)
{
    return offset >= 0 && static_cast<std::size_t>(offset) < bytes.size()
               ? bytes[static_cast<std::size_t>(offset)]
               : 0;
}

void put(MutableBytes bytes, int offset, std::uint8_t value)
{
    if (offset >= 0 && static_cast<std::size_t>(offset) < bytes.size())
        bytes[static_cast<std::size_t>(offset)] = value;
}

std::uint8_t clampedByte(int value)
{
    return static_cast<std::uint8_t>(std::clamp(value, 0, 255));
}

constexpr int kMantissaBits = 23;
constexpr int kExponentBias = 127;
constexpr int kMaxExponent = 254; // 255 would read as a value no single holds
constexpr std::uint32_t kMantissaMask = (1U << kMantissaBits) - 1;
constexpr std::uint32_t kSignBit = 0x80000000U;

// The bits of a single: integer part and fraction written apart in binary (the
// fraction first taken to single precision), then the 23 bits after the leading 1
// kept and the rest dropped. Scaling by powers of two is exact, so is every step.
std::uint32_t singleBits(double value)
{
    if (std::isnan(value))
        return 0;
    const std::uint32_t sign = std::signbit(value) ? kSignBit : 0;
    const std::uint32_t largest =
        sign | static_cast<std::uint32_t>(kMaxExponent) << kMantissaBits | kMantissaMask;
    const double magnitude = std::fabs(value);
    if (std::isinf(magnitude))
        return largest;
    double whole = std::floor(magnitude);
    double fraction = static_cast<float>(magnitude - whole);
    if (fraction >= 1.0) { // a fraction just below 1 that the single rounded up
        whole += 1.0;
        fraction = 0.0;
    }
    int lead = 0;
    double top = 0.0; // the leading 1 and the 23 bits after it, as an integer
    if (whole >= 1.0) {
        lead = std::ilogb(whole);
        top = std::ldexp(whole, kMantissaBits - lead);
        top = lead < kMantissaBits ? top + std::floor(std::ldexp(fraction, kMantissaBits - lead))
                                   : std::floor(top);
    } else if (fraction > 0.0) {
        lead = std::ilogb(fraction);
        top = std::ldexp(fraction, kMantissaBits - lead);
    } else {
        return 0;
    }
    const int exponent = lead + kExponentBias;
    if (exponent < 0)
        return 0;
    if (exponent > kMaxExponent)
        return largest;
    return sign | static_cast<std::uint32_t>(exponent) << kMantissaBits
           | (static_cast<std::uint32_t>(top) & kMantissaMask);
}

} // namespace

QString readText(Bytes bytes, int offset)
{
    QString text;
    if (offset < 0)
        return text;
    for (std::size_t i = static_cast<std::size_t>(offset); i < bytes.size() && bytes[i] != 0; ++i)
        text.append(QChar(bytes[i])); // Latin-1: the byte is the code point
    return text;
}

void writeText(MutableBytes bytes, int offset, const QString& text)
{
    const QByteArray latin1 = text.toLatin1();
    for (int i = 0; i < latin1.size(); ++i)
        put(bytes, offset + i, static_cast<std::uint8_t>(latin1[i]));
    put(bytes, offset + static_cast<int>(latin1.size()), 0);
}

int readByte(Bytes bytes, int offset)
{
    return get(bytes, offset);
}

bool testBit(std::uint8_t value, int n)
{
    return n >= 0 && n <= 7 && (value >> n & 1) != 0;
}

QDateTime readStamp(Bytes bytes, int offset)
{
    if (!fits(bytes, offset, 5))
        return {};
    const int hour = static_cast<int>(at(bytes, offset));
    const int minute = static_cast<int>(at(bytes, offset + 1));
    const int day = static_cast<int>(at(bytes, offset + 2));
    const int month = static_cast<int>(at(bytes, offset + 3));
    const int year = 2000 + static_cast<int>(at(bytes, offset + 4));
    // No field is held to its range: each overflows into the next larger unit.
    const QDate date = QDate(year, 1, 1).addMonths(month - 1).addDays(day - 1);
    // Wall-clock arithmetic, so that a change to or from summer time does not shift the hour.
    const int minutes = hour * 60 + minute;
    return QDateTime(date.addDays(minutes / (24 * 60)), QTime(minutes / 60 % 24, minutes % 60));
}

StampWithFlag readStampWithFlag(Bytes bytes, int offset)
{
    return {readStamp(bytes, offset), fits(bytes, offset + 5, 1) && at(bytes, offset + 5) != 0};
}

float readTenths(Bytes bytes, int offset)
{
    if (!fits(bytes, offset, 2))
        return 0.0f;
    const std::uint32_t high = at(bytes, offset);
    const std::uint32_t magnitude = (high & ~0x20u) * 256 + at(bytes, offset + 1);
    if (magnitude == 0)
        return 0.0f; // a set sign bit on zero must not give -0
    const float value = static_cast<float>(magnitude) / 10.0f;
    return (high & 0x20u) != 0 ? -value : value;
}

std::int32_t readCount5(Bytes bytes, int offset)
{
    // The byte at offset belongs to the field but is not part of the count.
    if (!fits(bytes, offset, 5))
        return 0;
    const std::uint32_t n = at(bytes, offset + 1) | at(bytes, offset + 2) << 8
                            | at(bytes, offset + 3) << 16 | at(bytes, offset + 4) << 24;
    return static_cast<std::int32_t>(n / 5);
}

std::int32_t readWord(Bytes bytes, int offset)
{
    if (!fits(bytes, offset, 2))
        return 0;
    return static_cast<std::int32_t>(at(bytes, offset) | at(bytes, offset + 1) << 8);
}

std::int64_t readLong(Bytes bytes, int offset)
{
    if (!fits(bytes, offset, 4))
        return 0;
    return static_cast<std::int64_t>(at(bytes, offset) | at(bytes, offset + 1) << 8
                                     | at(bytes, offset + 2) << 16 | at(bytes, offset + 3) << 24);
}

std::int32_t readLong24(Bytes bytes, int offset)
{
    if (!fits(bytes, offset, 3))
        return 0;
    return static_cast<std::int32_t>(at(bytes, offset) | at(bytes, offset + 1) << 8
                                     | at(bytes, offset + 2) << 16);
}

void writeWord(MutableBytes bytes, int offset, int value)
{
    put(bytes, offset, static_cast<std::uint8_t>(value & 0xFF));
    put(bytes, offset + 1, static_cast<std::uint8_t>(value >> 8 & 0xFF));
}

void writeByte(MutableBytes bytes, int offset, int value)
{
    put(bytes, offset, static_cast<std::uint8_t>(value & 0xFF));
}

void writeTextField(MutableBytes bytes, int offset, int width, const QString& text)
{
    if (width < 1)
        return;
    writeText(bytes, offset, text.left(width - 1));
}

void writeStamp(MutableBytes bytes, int offset, const QDateTime& at)
{
    const QDate d = at.date();
    const QTime t = at.time();
    put(bytes, offset, clampedByte(t.hour()));
    put(bytes, offset + 1, clampedByte(t.minute()));
    put(bytes, offset + 2, clampedByte(d.day()));
    put(bytes, offset + 3, clampedByte(d.month()));
    put(bytes, offset + 4, clampedByte(d.year() - 2000));
}

constexpr long kTenthsLimit = 0x1FFF;

void writeTenths(MutableBytes bytes, int offset, double value)
{
    // Saturated before rounding: lround of a magnitude beyond a long is unspecified
    // (on x86 it gives a value that writes as 0). Not a number writes as 0.
    const long magnitude =
        std::isnan(value) ? 0L
                          : std::lround(std::min(std::fabs(value) * 10.0, double{kTenthsLimit}));
    std::uint8_t high = static_cast<std::uint8_t>(magnitude >> 8);
    if (value < 0 && magnitude > 0)
        high |= 0x20;
    put(bytes, offset, high);
    put(bytes, offset + 1, static_cast<std::uint8_t>(magnitude & 0xFF));
}

void writeLong(MutableBytes bytes, int offset, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        put(bytes, offset + i, static_cast<std::uint8_t>(value >> (8 * i) & 0xFF));
}

void writeLong24(MutableBytes bytes, int offset, std::uint32_t value)
{
    for (int i = 0; i < 3; ++i)
        put(bytes, offset + i, static_cast<std::uint8_t>(value >> (8 * i) & 0xFF));
}

void writeSingle(MutableBytes bytes, int offset, double value)
{
    writeLong(bytes, offset, singleBits(value));
}

float readSingle(Bytes bytes, int offset)
{
    const auto bits = static_cast<std::uint32_t>(readLong(bytes, offset));
    if (bits == 0)
        return 0.0f;
    const int exponent = static_cast<int>(bits >> kMantissaBits & 0xFF);
    const double mantissa =
        1.0 + std::ldexp(static_cast<double>(bits & kMantissaMask), -kMantissaBits);
    const double magnitude = std::ldexp(mantissa, exponent - kExponentBias);
    return static_cast<float>((bits & kSignBit) != 0 ? -magnitude : magnitude);
}

} // namespace veltrano::link
