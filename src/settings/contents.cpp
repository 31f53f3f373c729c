#include "settings/contents.h"

#include <QLocale>
#include <cfloat>
#include <cmath>

namespace settings {

bool isContactType(int code)
{
    return code == kDoorContactType || code == kDoorContactSecondType;
}

bool isMeasuringType(int code)
{
    return code == kTemperatureType || code == kHumidityType || code == kDigitalTemperatureType
           || code == kPressureType;
}

bool isTransmitterType(int code)
{
    return code == kTemperatureType || code == kHumidityType || code == kPressureType;
}

std::vector<TypeEntry> typeEntries(Layout layout, int input)
{
    const bool analog = mapOf(layout).isAnalog(input);
    std::vector<TypeEntry> entries;
    if (analog) {
        entries.push_back({QStringLiteral("Θερμοκρασίας 4-20mA"), kTemperatureType});
        entries.push_back({QStringLiteral("Υγρασίας 4-20mA"), kHumidityType});
    }
    entries.push_back({QStringLiteral("VT1-TSx"), kDigitalTemperatureType});
    entries.push_back({QStringLiteral("Επαφή πόρτας"), kDoorContactType});
    entries.push_back({QStringLiteral("Επαφή πόρτας (ΑΝ)"), kDoorContactSecondType});
    if (analog)
        entries.push_back({QStringLiteral("Πίεσης 4-20mA"), kPressureType});
    return entries;
}

std::optional<int> typeCode(const Contents& contents, int input)
{
    if (input < 0 || input >= kMaxInputs)
        return std::nullopt;
    const std::vector<TypeEntry> entries = typeEntries(contents.layout, input);
    const int position = contents.inputs[static_cast<std::size_t>(input)].type;
    if (position < 0 || static_cast<std::size_t>(position) >= entries.size())
        return std::nullopt;
    return entries[static_cast<std::size_t>(position)].code;
}

const QStringList& contactStates()
{
    static const QStringList states = {QStringLiteral("Καμία"), QStringLiteral("Ανοιχτή"),
                                       QStringLiteral("Κλειστή")};
    return states;
}

QStringList voltageEntries(Layout layout)
{
    const QStringList all = {QStringLiteral("Μόνο Τάση Τροφοδοσίας"), QStringLiteral("1 Τάσης"),
                             QStringLiteral("2 Τάσεων"), QStringLiteral("3 Τάσεων")};
    return all.mid(0, voltageCount(layout) + 1);
}

QString formatNumber(double value)
{
    if (!std::isfinite(value))
        return QString::number(value);
    QString text = QString::number(value, 'f', 2);
    if (text.endsWith(u'0'))
        text.chop(1);
    return text == QStringLiteral("-0.0") ? QStringLiteral("0.0") : text;
}

std::optional<double> boxNumber(const QString& text)
{
    QString plain = text.trimmed();
    plain.replace(u',', u'.');
    bool ok = false;
    const double value = QLocale::c().toDouble(plain, &ok);
    if (!ok || !std::isfinite(value) || std::fabs(value) > FLT_MAX)
        return std::nullopt;
    return value;
}

std::optional<int> boxInteger(const QString& text)
{
    bool ok = false;
    const short value = text.trimmed().toShort(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

std::optional<Scale> scaleOf(double reading4mA, double reading20mA)
{
    const double slope = (reading20mA - reading4mA) / 16.0;
    const double zero = reading4mA - 4.0 * slope;
    if (std::fabs(slope) > FLT_MAX || std::fabs(zero) > FLT_MAX)
        return std::nullopt;
    return Scale{zero, slope};
}

} // namespace settings
