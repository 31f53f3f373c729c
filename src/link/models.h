#pragma once
// What a unit can do, from its model text and its version number: the families and
// their inputs, and which command serves each purpose. Model tests are plain and
// case-sensitive: a family by substring, a named model by equality.

#include "link/namespace.h"

#include "link/commands.h"

#include <QString>

namespace veltrano::link {

// Version thresholds ("1.22" -> 122).
inline constexpr int kNewerStatusVersion = 115;   // VELTRANO-1A and -1B take Status from here
inline constexpr int kDeducedOneCVersion = 118;   // a unit without ModelName at 1.18 is a -1C
inline constexpr int kNewerCommandsVersion = 122; // Mains, SensorState, EventFilePointers ...

// "1.22" -> 122: the digits before the first "." followed by at most two
// characters after it (the whole text when there is no "."), read as an integer;
// 0 when that is not a number.
[[nodiscard]] int versionNumber(const QString& softver);

// Model families.
[[nodiscard]] bool isFamily1(const QString& model); // contains "VELTRANO-1"
[[nodiscard]] bool isFamily2(const QString& model); // contains "VELTRANO-2"
// Inputs of a unit: 20 sensors and 4 mains inputs for the VELTRANO-1 family,
// 8 and 2 for every other model.
[[nodiscard]] int sensorCount(const QString& model);
[[nodiscard]] int mainsCount(const QString& model);

// Status or StatusOlder. Units that take Status also take TerminalRequestNewer in
// place of TerminalRequestOlder.
[[nodiscard]] Command statusCommand(const QString& model, int version);
[[nodiscard]] Command terminalCodeCommand(const QString& model, int version);
// Mains or MainsOlder.
[[nodiscard]] Command mainsCommand(int version);
// SensorState or SensorSettingsAndState.
[[nodiscard]] Command sensorCommand(int version);
// Whether the unit reports its event file (EventFilePointers) and so has an event
// log to download.
[[nodiscard]] bool hasEventFile(int version);

// How the search learns the type codes of a unit's inputs.
enum class TypeCodes {
    AllDigital, // none asked: every input is a digital temperature sensor (code 2)
    OneByOne,   // lower half digital, InputTypeCode for each input of the upper half
    UpperHalf,  // lower half digital, UpperInputTypeCodes for the upper half
    EveryInput, // InputTypeCodes
};
[[nodiscard]] TypeCodes typeCodesBy(const QString& model, int version);
// Type code of the inputs that are not asked for.
inline constexpr int kDigitalTemperatureType = 2;

// The sensor type a server stores (0 temperature, 1 humidity, 2 contact, 3 pressure)
// for an input type code (0..5): codes 0 and 2 are temperature sensors, 1 humidity,
// 3 and 4 contacts, any other code pressure.
[[nodiscard]] int sensorTypeOf(int typeCode);

// Where the not-powered flags of the inputs come from.
enum class NotPowered {
    Bits,       // NotPoweredBits
    MainsFault, // upper half of the inputs: the fault of mains input 1
    Never,      // all clear
};
[[nodiscard]] NotPowered notPoweredBy(const QString& model);

// The model of a unit that refuses ModelName, from its version and serial number.
[[nodiscard]] QString deducedModel(int version, const QString& serial);

} // namespace veltrano::link
