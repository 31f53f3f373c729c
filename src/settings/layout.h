#pragma once
// The unit's 4096-byte settings block: where each field lies in the 20-input layout
// (models of the VELTRANO-1 family) and in the 8-input layout (every other model),
// and the mirror copies and the sum stored twice that seal a block for writing.

#include <QString>
#include <array>
#include <cstdint>

namespace settings {

inline constexpr int kImageBytes = 4096;
using Image = std::array<std::uint8_t, kImageBytes>;

enum class Layout { TwentyInputs, EightInputs };
// The 20-input layout for a model text that contains "VELTRANO-1".
[[nodiscard]] Layout layoutOf(const QString& model);

inline constexpr int kMaxInputs = 20;
inline constexpr int kMaxVoltages = 3; // named mains voltages besides the supply
inline constexpr int kPhones = 4;
inline constexpr int kScheduleRows = 14; // row 2d: period 1 of day d (Sunday first); 2d+1 period 2

inline constexpr int kInputRecordBytes = 21;
inline constexpr int kScaleRecordBytes = 9;
inline constexpr int kCodeBytes = 9;   // up to 8 digits and a zero byte
inline constexpr int kPhoneBytes = 22; // up to 21 characters and a zero byte
inline constexpr int kNameBytes = 25;  // up to 24 code bytes and a zero byte
inline constexpr int kScheduleDayBytes = 8;

// Fields of an input record.
inline constexpr int kFlagsField = 0;        // u8, bits below
inline constexpr int kUpperField = 1;        // single
inline constexpr int kLowerField = 5;        // single
inline constexpr int kDeviationField = 9;    // single
inline constexpr int kHysteresisField = 13;  // single
inline constexpr int kDelayField = 17;       // u16, delay outside limits
inline constexpr int kLoggingRateField = 19; // u16

// Bits of the flags byte. A contact input keeps its alarm state in bits 1 and 2.
inline constexpr int kActiveBit = 0;
inline constexpr int kUpperUsedBit = 1; // contact: alarm when open
inline constexpr int kLowerUsedBit = 2; // contact: alarm when closed
inline constexpr int kLogOutsideBit = 3;
inline constexpr int kLogInsideBit = 4;
inline constexpr int kMessagesBit = 5;

// Fields of a scale record (analog inputs): the type code, then the reading at 0 mA
// and the slope per mA, both singles.
inline constexpr int kScaleTypeField = 0;
inline constexpr int kScaleZeroField = 1;
inline constexpr int kScaleSlopeField = 5;

// Bits of the mains byte.
inline constexpr int kMainsLoggingBit = 0;
inline constexpr int kMainsMessagesBit = 1;

// A primary area of the block and where its mirror copy lies.
struct Area {
    int from;
    int end; // one past the last byte
    int mirror;
};

// The offsets of one layout.
struct LayoutMap {
    int inputs;        // 20 or 8
    int digitalInputs; // 10 or 4: the inputs before are digital, the rest analog
    int voltages;      // named mains voltages: 3 or 1
    int sum;           // u32; its second copy lies at 0
    std::array<Area, 2> primary;
    int selector; // u8 "Επιλογέας KX-4"; -1 when the layout has none
    int mainsByte;
    int interruptionDelay; // u16
    int monitoredVoltages; // u8, 0..voltages
    int schedule;          // 7 days of 8 bytes
    std::array<int, 2> carriedOver;
    int carriedOverCount;
    int rings; // u8, 2..15
    int systemNumber;
    int securityCode;
    int entryCode;
    int scaleRecords; // one per analog input
    int digitalTypes; // one type byte per digital input
    int inputRecords;
    int phones;
    int pointNames;
    int voltageNames;
    int systemName;

    [[nodiscard]] constexpr bool isAnalog(int input) const { return input >= digitalInputs; }
    [[nodiscard]] constexpr int inputRecord(int input) const
    {
        return inputRecords + kInputRecordBytes * input;
    }
    [[nodiscard]] constexpr int scaleRecord(int analogInput) const
    {
        return scaleRecords + kScaleRecordBytes * (analogInput - digitalInputs);
    }
    // The type byte: in the row of type bytes, or the first byte of the scale record.
    [[nodiscard]] constexpr int typeCode(int input) const
    {
        return isAnalog(input) ? scaleRecord(input) + kScaleTypeField : digitalTypes + input;
    }
    [[nodiscard]] constexpr int phone(int k) const { return phones + kPhoneBytes * k; }
    [[nodiscard]] constexpr int pointName(int input) const
    {
        return pointNames + kNameBytes * input;
    }
    [[nodiscard]] constexpr int voltageName(int j) const { return voltageNames + kNameBytes * j; }
    // Row r of the schedule: start hour, start minute, end hour, end minute.
    [[nodiscard]] constexpr int scheduleRow(int r) const { return schedule + 4 * r; }
};

[[nodiscard]] const LayoutMap& mapOf(Layout layout);

// The 32-bit sum of every byte of the primary areas.
[[nodiscard]] std::uint32_t imageSum(const Image& image, Layout layout);
// Copies the primary areas to their mirrors and stores the sum at both places.
void seal(Image& image, Layout layout);

} // namespace settings
