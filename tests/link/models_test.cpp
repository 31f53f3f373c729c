/*
 * Pins down how the link layer chooses behaviour from a unit's model text and firmware version.
 * versionNumber turns version text into an integer, the family and count helpers read the model
 * name, and per-purpose functions map model and version to a Command, a type-code layout and a way
 * of reporting not-powered inputs. deducedModel fills in a model from version and serial,
 * sensorTypeOf maps input type codes to stored sensor types, and replyLength and code give
 * per-command constants. Each test is a table of cases whose failure message names the input.
 */
#include "link/models.h"

#include <gtest/gtest.h>
#include <vector>

#include <utility>

namespace {
namespace link = veltrano::link;
}

namespace {

using link::Command;
using link::NotPowered;
using link::TypeCodes;

// The whole part and at most two fraction digits are joined after trimming spaces: "1.223" gives
// 122, while "2.0" gives 20 and "2" gives 2, so a one-digit fraction is not padded. Any stray
// character or a sign gives 0.
TEST(Models, VersionNumber)
{
    const std::pair<const char*, int> cases[] = {
        {"1.22", 122},   {"1.05", 105},  {"1.15", 115}, {"1.18", 118}, {" 1.18 ", 118},
        {"10.01", 1001}, {"1.223", 122}, {"2.0", 20},   {"2", 2},      {"", 0},
        {"abc", 0},      {"1.2x", 0},    {"x.22", 0},   {"-1.22", 0},
    };
    for (const auto& [softver, number] : cases)
        EXPECT_EQ(link::versionNumber(QString::fromLatin1(softver)), number) << softver;
}

// Only the exact uppercase prefix counts. Family-1 models get 20 sensors and 4 mains; every other
// string, including family 2, lowercase text and empty text, gets 8 and 2.
TEST(Models, Families)
{
    struct Case {
        const char* model;
        bool family1;
        bool family2;
        int sensors;
        int mains;
    };
    const Case cases[] = {
        {"VELTRANO-1", true, false, 20, 4}, {"VELTRANO-1C", true, false, 20, 4},
        {"VELTRANO-2", false, true, 8, 2},  {"VELTRANO-2E", false, true, 8, 2},
        {"veltrano-1", false, false, 8, 2}, {"", false, false, 8, 2},
    };
    for (const Case& c : cases) {
        const QString model = QString::fromLatin1(c.model);
        EXPECT_EQ(link::isFamily1(model), c.family1) << c.model;
        EXPECT_EQ(link::isFamily2(model), c.family2) << c.model;
        EXPECT_EQ(link::sensorCount(model), c.sensors) << c.model;
        EXPECT_EQ(link::mainsCount(model), c.mains) << c.model;
    }
}

// Which command serves each purpose, over the models and the versions around each threshold.
TEST(Models, CapabilitiesByModelAndVersion)
{
    struct Case {
        const char* model;
        int version;
        Command status;
        Command terminalCode;
        Command mains;
        Command sensor;
        bool eventFile;
        TypeCodes typeCodes;
        NotPowered notPowered;
    };
    using enum Command;
    // The cases put the switch at version 122: at 121 and below there is the older mains command,
    // the settings-and-state sensor command, no event file and UpperHalf type codes, and from 122
    // there are Mains, SensorState, an event file and EveryInput. The 1A and 1B models keep
    // AllDigital and OneByOne type codes at every version. The not-powered column depends on the
    // model alone.
    const Case cases[] = {
        // Newer status by model alone, whatever the version.
        {"VELTRANO-1C", 105, Status, TerminalRequestNewer, MainsOlder, SensorSettingsAndState,
         false, TypeCodes::UpperHalf, NotPowered::Bits},
        {"VELTRANO-1C", 122, Status, TerminalRequestNewer, Mains, SensorState, true,
         TypeCodes::EveryInput, NotPowered::Bits},
        {"VELTRANO-1D", 121, Status, TerminalRequestNewer, MainsOlder, SensorSettingsAndState,
         false, TypeCodes::UpperHalf, NotPowered::Bits},
        {"VELTRANO-1E", 130, Status, TerminalRequestNewer, Mains, SensorState, true,
         TypeCodes::EveryInput, NotPowered::Bits},
        {"VELTRANO-1F", 100, Status, TerminalRequestNewer, MainsOlder, SensorSettingsAndState,
         false, TypeCodes::UpperHalf, NotPowered::Bits},
        {"VELTRANO-2D", 130, Status, TerminalRequestNewer, Mains, SensorState, true,
         TypeCodes::EveryInput, NotPowered::Bits},
        {"VELTRANO-2E", 110, Status, TerminalRequestNewer, MainsOlder, SensorSettingsAndState,
         false, TypeCodes::UpperHalf, NotPowered::Bits},
        // VELTRANO-1A and -1B: newer status from 1.15.
        {"VELTRANO-1A", 114, StatusOlder, TerminalRequestOlder, MainsOlder, SensorSettingsAndState,
         false, TypeCodes::AllDigital, NotPowered::Never},
        {"VELTRANO-1A", 115, Status, TerminalRequestNewer, MainsOlder, SensorSettingsAndState,
         false, TypeCodes::AllDigital, NotPowered::Never},
        {"VELTRANO-1B", 114, StatusOlder, TerminalRequestOlder, MainsOlder, SensorSettingsAndState,
         false, TypeCodes::OneByOne, NotPowered::MainsFault},
        {"VELTRANO-1B", 115, Status, TerminalRequestNewer, MainsOlder, SensorSettingsAndState,
         false, TypeCodes::OneByOne, NotPowered::MainsFault},
        {"VELTRANO-1B", 122, Status, TerminalRequestNewer, Mains, SensorState, true,
         TypeCodes::OneByOne, NotPowered::MainsFault},
        // Models named by neither list: the older status at any version.
        {"VELTRANO-1", 130, StatusOlder, TerminalRequestOlder, Mains, SensorState, true,
         TypeCodes::EveryInput, NotPowered::Never},
        {"VELTRANO-2", 121, StatusOlder, TerminalRequestOlder, MainsOlder, SensorSettingsAndState,
         false, TypeCodes::UpperHalf, NotPowered::Never},
        // Named models are matched whole and case-sensitively.
        {"VELTRANO-1CX", 122, StatusOlder, TerminalRequestOlder, Mains, SensorState, true,
         TypeCodes::EveryInput, NotPowered::Never},
        {"veltrano-1c", 122, StatusOlder, TerminalRequestOlder, Mains, SensorState, true,
         TypeCodes::EveryInput, NotPowered::Never},
        {"VELTRANO-1AB", 100, StatusOlder, TerminalRequestOlder, MainsOlder, SensorSettingsAndState,
         false, TypeCodes::UpperHalf, NotPowered::Never},
    };
    // The message carries the version as well as the model, since the same model appears at
    // several versions.
    for (const Case& c : cases) {
        const QString model = QString::fromLatin1(c.model);
        const std::string what = std::string(c.model) + " " + std::to_string(c.version);
        EXPECT_EQ(link::statusCommand(model, c.version), c.status) << what;
        EXPECT_EQ(link::terminalCodeCommand(model, c.version), c.terminalCode) << what;
        EXPECT_EQ(link::mainsCommand(c.version), c.mains) << what;
        EXPECT_EQ(link::sensorCommand(c.version), c.sensor) << what;
        EXPECT_EQ(link::hasEventFile(c.version), c.eventFile) << what;
        EXPECT_EQ(link::typeCodesBy(model, c.version), c.typeCodes) << what;
        EXPECT_EQ(link::notPoweredBy(model), c.notPowered) << what;
    }
}

// At version 118 both serials give the 1C model. At 105 a serial starting with uppercase B gives
// 1B and one starting with A gives 1A, while a lowercase b at 117 and an empty serial at 119 both
// give 1A.
TEST(Models, DeducedModelOfAUnitWithoutModelName)
{
    struct Case {
        int version;
        const char* serial;
        const char* model;
    };
    const Case cases[] = {
        {118, "A1000001", "VELTRANO-1C"}, {118, "B1000001", "VELTRANO-1C"},
        {105, "B2000123", "VELTRANO-1B"}, {105, "A2000123", "VELTRANO-1A"},
        {117, "b2000123", "VELTRANO-1A"}, {119, "", "VELTRANO-1A"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(link::deducedModel(c.version, QString::fromLatin1(c.serial)),
                  QString::fromLatin1(c.model))
            << c.version << " " << c.serial;
}

TEST(Models, StoredSensorTypeOfAnInputTypeCode)
{
    // 0 temperature, 1 humidity, 2 contact, 3 pressure; index = type code.
    const std::vector<int> types = {0, 1, 0, 2, 2, 3, 3, 3, 3};
    for (int code = 0; code < static_cast<int>(types.size()); ++code)
        EXPECT_EQ(link::sensorTypeOf(code), types[static_cast<std::size_t>(code)]) << code;
    // A code past the table's end, such as 255, also gives type 3.
    EXPECT_EQ(link::sensorTypeOf(255), 3);
}

// replyLength gives the fixed reply size for a command, and code gives the command's number.
TEST(Commands, ReplyLengthByName)
{
    EXPECT_EQ(link::replyLength(Command::Identify), 34);
    EXPECT_EQ(link::replyLength(Command::ReadHalfPage), 265);
    EXPECT_EQ(link::replyLength(Command::ReadSettingsBlock), 258);
    EXPECT_EQ(link::replyLength(Command::NotPoweredBits), 4);
    EXPECT_EQ(link::code(Command::EventFilePointers), 18);
}

} // namespace
