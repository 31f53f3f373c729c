/*
 * Turns the settings image that was written to a unit into a store::SettingsUpdate. The layout's
 * map gives each field's offset, and the function reads in this order: the system number and name,
 * then one sensor row per input, then one power-input row per mains input. storedSensorType folds
 * an input's type code into the four sensor codes the database keeps.
 */
#include "settings/registration_update.h"

#include "link/fields.h"
#include "link/name_code.h"
#include "settings/contents.h"

namespace {
namespace link = veltrano::link;
}

namespace settings {

namespace {

// The only values storedSensorType returns, and so the only ones that reach the stored sensor
// type.
constexpr int kTemperature = 0;
constexpr int kHumidity = 1;
constexpr int kContact = 2;
constexpr int kPressure = 3;

QString nameAt(const Image& image, int at)
{
    // Decodes kNameBytes bytes starting at offset `at`, so the map's name offsets must leave that
    // much room inside the image.
    return link::DecodePointName(
        link::Bytes(image).subspan(static_cast<std::size_t>(at), kNameBytes), 0);
}

// A limit as the editor would show it, kept as a single.
double limitAt(const Image& image, int at)
{
    // Reads the single at `at` and passes it through formatNumber's text and back, so the stored
    // number is the one that text spells rather than the raw single widened to double.
    return static_cast<double>(formatNumber(link::readSingle(image, at)).toFloat());
}

} // namespace

int storedSensorType(bool analog, int typeCode)
{
    // On a digital input only kDigitalTemperatureType means temperature, and every other code is
    // kept as contact.
    if (!analog)
        return typeCode == kDigitalTemperatureType ? kTemperature : kContact;
    switch (typeCode) {
    case kTemperatureType:
    case kDigitalTemperatureType:
        return kTemperature;
    case kHumidityType:
        return kHumidity;
    case kPressureType:
        return kPressure;
    // Analog codes not listed above, including unknown ones, are kept as contact.
    default:
        return kContact;
    }
}

store::SettingsUpdate registrationUpdate(const QString& serial, Layout layout, const Image& written)
{
    const LayoutMap& m = mapOf(layout);
    // Reads the unsigned byte at a map offset, which must lie inside the image.
    const auto byteAt = [&written](int at) { return written[static_cast<std::size_t>(at)]; };
    store::SettingsUpdate u;
    u.serial = serial;
    u.locationNumber = byteAt(m.systemNumber);
    u.name = nameAt(written, m.systemName);
    for (int i = 0; i < m.inputs; ++i) {
        const int record = m.inputRecord(i);
        const std::uint8_t flags = byteAt(record + kFlagsField);
        store::SensorSettings s;
        // The store numbers inputs from 1.
        s.input.number = i + 1;
        s.input.type = storedSensorType(m.isAnalog(i), byteAt(m.typeCode(i)));
        s.input.maxLimit = limitAt(written, record + kUpperField);
        s.input.minLimit = limitAt(written, record + kLowerField);
        s.input.maxLimitUsed = link::testBit(flags, kUpperUsedBit);
        s.input.minLimitUsed = link::testBit(flags, kLowerUsedBit);
        // used is stored as 0 or 1 from the active bit, while the two limit-used fields take the
        // bool as it is.
        s.input.used = link::testBit(flags, kActiveBit) ? 1 : 0;
        s.name = nameAt(written, m.pointName(i));
        u.sensors.push_back(s);
    }
    // Mains input 1 is the supply and keeps its name; input j + 1 is named voltage j.
    const int monitored = byteAt(m.monitoredVoltages);
    // The loop runs m.voltages + 1 times: row 0 is the supply and rows 1 and up are the voltages,
    // so 3 voltages give four rows.
    for (int j = 0; j <= m.voltages; ++j) {
        store::PowerInputSettings p;
        p.input.number = j + 1;
        // A row is used when its index is not above the stored count. The supply is always used,
        // since a byte is never negative, and monitored 2 marks rows 0 to 2 used and row 3 not.
        p.input.used = j <= monitored ? 1 : 0;
        if (j >= 1)
            p.name = nameAt(written, m.voltageName(j - 1));
        u.powerInputs.push_back(p);
    }
    return u;
}

} // namespace settings
