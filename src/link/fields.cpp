#include "link/fields.h"

#include <QTime>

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

void put(MutableBytes bytes, int offset, std::uint8_t value)
{
    if (offset >= 0 && static_cast<std::size_t>(offset) < bytes.size())
        bytes[static_cast<std::size_t>(offset)] = value;
}

} // namespace

QString ReadText(Bytes bytes, int offset)
{
    QString text;
    if (offset < 0)
        return text;
    for (std::size_t i = static_cast<std::size_t>(offset); i < bytes.size() && bytes[i] != 0; ++i)
        text.append(QChar(bytes[i])); // Latin-1: the byte is the code point
    return text;
}

void WriteText(MutableBytes bytes, int offset, const QString& text)
{
    const QByteArray latin1 = text.toLatin1();
    for (int i = 0; i < latin1.size(); ++i)
        put(bytes, offset + i, static_cast<std::uint8_t>(latin1[i]));
    put(bytes, offset + static_cast<int>(latin1.size()), 0);
}

bool TestBit(std::uint8_t value, int n)
{
    return n >= 0 && n <= 7 && (value >> n & 1) != 0;
}

QDateTime ReadStamp(Bytes bytes, int offset)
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

StampWithFlag ReadStampWithFlag(Bytes bytes, int offset)
{
    return {ReadStamp(bytes, offset), fits(bytes, offset + 5, 1) && at(bytes, offset + 5) != 0};
}

float ReadTenths(Bytes bytes, int offset)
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

std::int32_t ReadCount5(Bytes bytes, int offset)
{
    // The byte at offset belongs to the field but is not part of the count.
    if (!fits(bytes, offset, 5))
        return 0;
    const std::uint32_t n = at(bytes, offset + 1) | at(bytes, offset + 2) << 8
                            | at(bytes, offset + 3) << 16 | at(bytes, offset + 4) << 24;
    return static_cast<std::int32_t>(n / 5);
}

std::int32_t ReadWord(Bytes bytes, int offset)
{
    if (!fits(bytes, offset, 2))
        return 0;
    return static_cast<std::int32_t>(at(bytes, offset) | at(bytes, offset + 1) << 8);
}

std::int64_t ReadLong(Bytes bytes, int offset)
{
    if (!fits(bytes, offset, 4))
        return 0;
    return static_cast<std::int64_t>(at(bytes, offset) | at(bytes, offset + 1) << 8
                                     | at(bytes, offset + 2) << 16 | at(bytes, offset + 3) << 24);
}

std::int32_t ReadLong24(Bytes bytes, int offset)
{
    if (!fits(bytes, offset, 3))
        return 0;
    return static_cast<std::int32_t>(at(bytes, offset) | at(bytes, offset + 1) << 8
                                     | at(bytes, offset + 2) << 16);
}

void WriteWord(MutableBytes bytes, int offset, int value)
{
    put(bytes, offset, static_cast<std::uint8_t>(value & 0xFF));
    put(bytes, offset + 1, static_cast<std::uint8_t>(value >> 8 & 0xFF));
}

int versionNumber(const QString& softver)
{
    const QString text = softver.trimmed();
    const qsizetype dot = text.indexOf(u'.');
    const QString digits = dot < 0 ? text : text.left(dot) + text.mid(dot + 1, 2);
    bool ok = false;
    const int number = digits.toInt(&ok);
    return ok && number >= 0 ? number : 0;
}

bool isFamily1(const QString& model)
{
    return model.contains(QLatin1String("VELTRANO-1"));
}

bool isFamily2(const QString& model)
{
    return model.contains(QLatin1String("VELTRANO-2"));
}

int sensorCount(const QString& model)
{
    return isFamily1(model) ? 20 : 8;
}

int mainsCount(const QString& model)
{
    return isFamily1(model) ? 4 : 2;
}

} // namespace veltrano::link
