#pragma once
// The settings editor's contents as plain values, exactly as the form holds them:
// the texts of its boxes, the positions of its lists, its ticks, and its name labels
// with their code texts. The engine fills them from a block (populate), checks them
// (validate) and builds the block to write from them (readBack); the form only
// shows them and hands them back.
//
// How the form's controls map to the fields (i: input 0..19, k: telephone 0..3,
// j: voltage 0..2, r: schedule row 0..13, row 2d period 1 and 2d+1 period 2 of day
// d from Sunday):
//
//   Label44(i)  inputs[i].name        caption = text, tag = code, tooltip = text
//   Combo1(i)   inputs[i].type        position in typeEntries(layout, i); the entry's
//                                     code is the item data
//   Text2(i)    inputs[i].upper       \ shown for a measuring type,
//   Text3(i)    inputs[i].lower       / hidden for a contact type
//   Combo2(i)   inputs[i].contactState  position in contactStates(); shown instead of
//                                     the limits for a contact type
//   Text4(i)    inputs[i].loggingRate
//   Text5(i)    inputs[i].deviation   \ enabled for a measuring type
//   Text6(i)    inputs[i].hysteresis  /
//   Text7(i)    inputs[i].delay
//   Check3(i)   inputs[i].logInside   ticked = true (the toggle's look and tag are
//                                     the form's)
//   Check4(i)   inputs[i].logOutside
//   Check1(i)   inputs[i].messages
//   Text8(i)    inputs[i].reading4mA  \ enabled for types 0, 1 and 5
//   Text9(i)    inputs[i].reading20mA /
//   Check2(i)   inputs[i].active
//   Label83(j)  voltageNames[j]       as Label44
//   Combo10     monitoredVoltages     position in voltageEntries(layout)
//   Text13      interruptionDelay
//   Check5(0)   mainsLogging
//   Check5(1)   mainsMessages
//   Option1/2   selector12V           Option2 chosen = true; both disabled unless
//                                     selectorEnabled
//   Text1(k)    phones[k]
//   Combo3      rings                 position in the list "2".."15"
//   Combo6(r)   schedule[r].startHour     \ positions: 0 the empty entry, else
//   Combo7(r)   schedule[r].startMinute   | hour or minute + 1
//   Combo8(r)   schedule[r].endHour       |
//   Combo9(r)   schedule[r].endMinute     /
//   Text14      systemNumber
//   Label66     systemName            as Label44
//   Text15(0/1) entryCode[0], entryCode[1]       the code and its confirmation
//   Text16(0/1) securityCode[0], securityCode[1]
//   Check6      clockFromComputer
//   Combo4(0..2) day, month, year     positions: day - 1, month - 1, year - 2000
//   Combo5(0..1) hour, minute         positions: hour, minute
//
// Rows of inputs from inputCount(layout) on (9 to 20 of an 8-input unit, Label8(i)
// included), the names of voltages from voltageCount(layout) on, and on an 8-input
// unit the selector and Label43, Label80, Label81 are shown disabled; nothing of them
// is read back. Default member values are the form's design values; Check6 starts
// ticked because the settings procedure ticks it before the form is shown.

#include "settings/layout.h"

#include <QString>
#include <QStringList>
#include <array>
#include <optional>
#include <vector>

namespace settings {

// A name label: the name as shown and its code text with the terminator ("FF0100").
struct Name {
    QString text;
    QString code;

    bool operator==(const Name&) const = default;
};

struct InputContents {
    Name name;
    int type = 0;
    QString upper;
    QString lower;
    int contactState = 0;
    QString loggingRate;
    QString deviation = QStringLiteral("0");
    QString hysteresis = QStringLiteral("0.5");
    QString delay;
    bool logInside = true;
    bool logOutside = true;
    bool messages = true;
    QString reading4mA = QStringLiteral("0");
    QString reading20mA = QStringLiteral("100");
    bool active = false;

    bool operator==(const InputContents&) const = default;
};

// List positions of one schedule row.
struct Period {
    int startHour = 0;
    int startMinute = 0;
    int endHour = 0;
    int endMinute = 0;

    bool operator==(const Period&) const = default;
};

struct Contents {
    Layout layout = Layout::TwentyInputs;
    std::array<InputContents, kMaxInputs> inputs;
    bool selector12V = false;
    bool selectorEnabled = true;
    std::array<Name, kMaxVoltages> voltageNames;
    int monitoredVoltages = 0;
    QString interruptionDelay;
    bool mainsLogging = true;
    bool mainsMessages = true;
    std::array<QString, kPhones> phones;
    int rings = 0;
    std::array<Period, kScheduleRows> schedule;
    QString systemNumber;
    Name systemName;
    std::array<QString, 2> entryCode;
    std::array<QString, 2> securityCode;
    bool clockFromComputer = true;
    int day = 0;
    int month = 0;
    int year = 0;
    int hour = 0;
    int minute = 0;

    bool operator==(const Contents&) const = default;
};

// Sizes of the form's lists.
inline constexpr int kRingPositions = 14;   // "2".."15"
inline constexpr int kHourPositions = 25;   // the empty entry, then "00".."23"
inline constexpr int kMinutePositions = 61; // the empty entry, then "00".."59"
inline constexpr int kDayPositions = 31;
inline constexpr int kMonthPositions = 12;
inline constexpr int kYearPositions = 256; // 2000..2255
inline constexpr int kRingsOffset = 2;     // rings = position + 2

[[nodiscard]] inline int inputCount(Layout layout)
{
    return mapOf(layout).inputs;
}
[[nodiscard]] inline int voltageCount(Layout layout)
{
    return mapOf(layout).voltages;
}

// Input type codes.
inline constexpr int kTemperatureType = 0;
inline constexpr int kHumidityType = 1;
inline constexpr int kDigitalTemperatureType = 2;
inline constexpr int kDoorContactType = 3;
inline constexpr int kDoorContactSecondType = 4;
inline constexpr int kPressureType = 5;
[[nodiscard]] bool isContactType(int code);     // 3, 4
[[nodiscard]] bool isMeasuringType(int code);   // 0, 1, 2, 5
[[nodiscard]] bool isTransmitterType(int code); // 0, 1, 5: read through a 4-20 mA scale

struct TypeEntry {
    QString text;
    int code;
};
// The entries of Combo1(i): an analog input takes all six types in code order, a
// digital input "VT1-TSx", "Επαφή πόρτας" and "Επαφή πόρτας (ΑΝ)".
[[nodiscard]] std::vector<TypeEntry> typeEntries(Layout layout, int input);
// The type code chosen for an input; nothing when its position lies outside its list.
[[nodiscard]] std::optional<int> typeCode(const Contents& contents, int input);

// The entries of Combo2(i): "Καμία", "Ανοιχτή", "Κλειστή".
[[nodiscard]] const QStringList& contactStates();
inline constexpr int kAlarmWhenOpen = 1;
inline constexpr int kAlarmWhenClosed = 2;

// The entries of Combo10: "Μόνο Τάση Τροφοδοσίας" and one per voltage of the layout.
[[nodiscard]] QStringList voltageEntries(Layout layout);

// A number as the boxes show it: at least one decimal, at most two ("###0.0#").
[[nodiscard]] QString formatNumber(double value);
// The number in a box: "." or "," as the decimal point, surrounding spaces allowed;
// nothing for a text that is not a number or one a single cannot hold.
[[nodiscard]] std::optional<double> boxNumber(const QString& text);
// The integer in a box, read as a 16-bit integer: nothing for anything else.
[[nodiscard]] std::optional<int> boxInteger(const QString& text);

// The scale record of an analog input from the readings at 4 mA and 20 mA: the
// reading at 0 mA and the slope per mA. Nothing when a single cannot hold either.
struct Scale {
    double zero;
    double slope;
};
[[nodiscard]] std::optional<Scale> scaleOf(double reading4mA, double reading20mA);

} // namespace settings
