#pragma once
// Settings blocks as a unit in use delivers them, for the tests of the settings
// editor and its engine. Built on the simulator's factory block, then changed the way
// an installer would: mixed input types, contact inputs with alarm states, limits in
// use and not, scales of 4-20 mA transmitters, names of words, letters and digits,
// several telephone numbers, a schedule with unset periods, carried-over bytes that
// are not zero. Every value is one the editor shows exactly, so that a block filled
// into the editor and read back unchanged comes back byte for byte.

#include "link/fields.h"
#include "link/name_code.h"
#include "settings/layout.h"
#include "sim/settings_block.h"

#include <QString>
#include <cstdint>
#include <vector>

namespace testsupport {
namespace link = veltrano::link;

inline constexpr const char* kTwentyInputModel = "VELTRANO-1C";
inline constexpr const char* kEightInputModel = "VELTRANO-2D";

inline const char* modelOf(settings::Layout layout)
{
    return layout == settings::Layout::TwentyInputs ? kTwentyInputModel : kEightInputModel;
}

// Name codes without the terminator.
inline std::vector<std::uint8_t> wordName(int word, const char* tail)
{
    std::vector<std::uint8_t> name{link::kWordMark, std::uint8_t(word)};
    for (const char* c = tail; *c != '\0'; ++c)
        name.push_back(std::uint8_t(*c));
    return name;
}

// Input i of a layout as installed: digital inputs alternate temperature sensors and
// door contacts, analog inputs carry temperature, humidity and pressure transmitters,
// a digital sensor and a contact.
inline sim::InputDefaults installedInput(const settings::LayoutMap& m, int i)
{
    sim::InputDefaults in;
    in.name = wordName(1 + i % 36, "");
    in.name.push_back(std::uint8_t(link::kFirstLetterCode + i % 24));
    in.name.push_back(std::uint8_t('1' + i % 9));
    in.logMinutes = 5 + i;
    in.delayMinutes = 30 + 2 * i;
    in.upperUsed = true;
    in.lowerUsed = true;
    in.upper = 8.0;
    in.lower = 2.0;
    const int kind = m.isAnalog(i) ? (i - m.digitalInputs) % 5 : i % 3;
    if (!m.isAnalog(i)) {
        in.typeCode = kind == 0 ? 2 : kind == 1 ? 3 : 4;
        if (kind != 0) {
            // A contact keeps its alarm state in the limit bits: open, then closed.
            in.upperUsed = kind == 1;
            in.lowerUsed = kind == 2;
            in.upper = 100.0;
            in.lower = 0.0;
        }
    } else {
        const int types[] = {0, 1, 5, 2, 3};
        in.typeCode = types[kind];
        if (kind == 1) { // humidity 40..85 %
            in.upper = 85.0;
            in.lower = 40.0;
        } else if (kind == 2) { // pressure, only an upper limit
            in.upper = 6.5;
            in.lowerUsed = false;
            in.lower = 0.0;
        } else if (kind == 4) { // contact, no alarm
            in.upperUsed = false;
            in.lowerUsed = false;
            in.upper = 100.0;
            in.lower = 0.0;
        } else if (kind == 0) { // deep freezer
            in.upper = -18.0;
            in.lower = -25.5;
        }
    }
    in.active = i % 4 != 3;
    return in;
}

inline settings::Image realLookingImage(settings::Layout layout)
{
    const settings::LayoutMap& m = settings::mapOf(layout);
    sim::SettingsDefaults d;
    d.layout = layout == settings::Layout::TwentyInputs ? sim::SettingsLayout::TwentyInputs
                                                        : sim::SettingsLayout::EightInputs;
    d.securityCode = QStringLiteral("20061975");
    d.entryCode = QStringLiteral("4321");
    d.systemNumber = 17;
    d.monitoredMains = m.voltages == 3 ? 2 : 1;
    for (int i = 0; i < m.inputs; ++i)
        d.inputs.push_back(installedInput(m, i));
    d.systemName = wordName(28, "");
    d.systemName.push_back(std::uint8_t(link::kFirstLetterCode + 3)); // "Δ"
    settings::Image image = sim::defaultSettings(d);

    // What the factory block holds alike for every input, changed per input.
    for (int i = 0; i < m.inputs; ++i) {
        const int record = m.inputRecord(i);
        link::writeSingle(image, record + settings::kDeviationField, i % 2 == 0 ? 0.0 : -1.5);
        link::writeSingle(image, record + settings::kHysteresisField, 0.5 + 0.25 * (i % 3));
        // Event logging outside or inside the limits, or messages, switched off here and there.
        const int off[] = {0, settings::kMessagesBit, settings::kLogOutsideBit,
                           settings::kLogInsideBit, 0};
        if (off[i % 5] != 0)
            image[std::size_t(record)] &= std::uint8_t(~(1 << off[i % 5]));
        if (m.isAnalog(i) && (i - m.digitalInputs) % 5 == 2) {
            // Pressure: 4 mA reads -1 bar, 20 mA 15 bar.
            link::writeSingle(image, m.scaleRecord(i) + settings::kScaleZeroField, -5.0);
            link::writeSingle(image, m.scaleRecord(i) + settings::kScaleSlopeField, 1.0);
        }
    }
    link::writeTextField(image, m.phone(1), settings::kPhoneBytes,
                         QStringLiteral("*31#6971234567"));
    link::writeTextField(image, m.phone(3), settings::kPhoneBytes, QStringLiteral("p0030"));
    // Saturday: a second period 09:30 to 13:45.
    const int saturday = m.scheduleRow(2 * 6 + 1);
    image[std::size_t(saturday)] = 9;
    image[std::size_t(saturday + 1)] = 30;
    image[std::size_t(saturday + 2)] = 13;
    image[std::size_t(saturday + 3)] = 45;
    image[std::size_t(m.rings)] = 5;
    image[std::size_t(m.mainsByte)] = 0x01;
    link::writeWord(image, m.interruptionDelay, 30);
    if (m.selector >= 0)
        image[std::size_t(m.selector)] = 1;
    for (int n = 0; n < m.carriedOverCount; ++n)
        image[std::size_t(m.carriedOver[std::size_t(n)])] = std::uint8_t(0x5A + n * 0x4B);
    settings::seal(image, layout);
    return image;
}

} // namespace testsupport
