#pragma once
// The unit's commands as functions: each builds its frame, makes the exchange and
// reads the reply into a value. Every frame byte and reply offset of the polling,
// the search and the terminals' code requests lives in unit_commands.cpp, and the
// choice of command by model and version is made here through models.h, so that a
// change of firmware touches this folder. The settings block's commands are in
// settings_transfer.h, what a half page holds in memory_pages.h; docs/protocol.md
// describes every frame and reply.

#include "link/namespace.h"

#include "link/commands.h"
#include "link/fields.h"
#include "link/file_pointers.h"
#include "link/geometry.h"
#include "link/send_command.h"
#include "link/serial_line.h"

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace veltrano::link {

// The outcome of one exchange and, when it is Ok, what the reply says (otherwise
// the value is its default).
template <typename T> struct Reply {
    Result result = Result::Failed;
    T value{};

    [[nodiscard]] bool ok() const { return result == Result::Ok; }
};

// When an event of a short list happened: its date-time, or, for a counter entry,
// the count the unit keeps instead and no date-time.
struct EventWhen {
    QDateTime recorded;
    std::optional<std::int64_t> beforeCounter;
};

struct SensorEvent {
    int type = 0;
    double value = 0.0;
    EventWhen when;
    int recipients = 0;
};

struct MainsEvent {
    int powerCondition = 0;
    EventWhen when;
    int recipients = 0;
};

// ---- Identify

struct Identity {
    QString softver; // "1.22"
    QString hardver;
    QString serial;
    int location = 0; // 1..255
};
[[nodiscard]] Reply<Identity> readIdentity(SerialLine& line);

// ---- Status, StatusOlder

struct UnitStatus {
    bool inCall = false;
    std::vector<int> systemFaults; // 0..8, ascending
    std::vector<int> sensorFaults; // sensor numbers 1..20, ascending
    int alarmCondition = 0;
    int relayBCondition = 0;
    QDateTime clock; // the unit's clock; meaningless while clockNotSet()

    [[nodiscard]] bool hasSystemFault(int number) const;
    // The unit's memory cannot be trusted now: nothing is downloaded from it.
    [[nodiscard]] bool downloadsBlocked() const;
    [[nodiscard]] bool clockNotSet() const;
    // After a settings write: the unit did not store the block.
    [[nodiscard]] bool settingsNotStored() const;
};
// Status or StatusOlder, as the model and version take it.
[[nodiscard]] Reply<UnitStatus> readStatus(SerialLine& line, const QString& model, int version);
// Status itself, whatever the unit (the check after a settings write).
[[nodiscard]] Reply<UnitStatus> readNewerStatus(SerialLine& line);

// ---- EventFilePointers

[[nodiscard]] Reply<FilePointers> readEventFilePointers(SerialLine& line);

// ---- Mains, MainsOlder

struct MainsState {
    bool reportsVoltage = false; // only the newer form tells which inputs have voltage
    std::uint8_t voltageBits = 0;
    std::uint8_t faultBits = 0;
    int extraInputs = 0; // the older form: mains inputs fitted besides the first
    std::vector<MainsEvent> events;

    [[nodiscard]] bool failed(int input) const; // input 1..8
    // Nothing when the reply does not say.
    [[nodiscard]] std::optional<bool> powered(int input) const;
};
// Mains or MainsOlder, as the version takes it.
[[nodiscard]] Reply<MainsState> readMains(SerialLine& line, int version);
// MainsOlder whatever the version: the search learns the inputs fitted from it.
[[nodiscard]] Reply<MainsState> readMainsOlder(SerialLine& line);
// A reply of Mains or MainsOlder. The short list holds at most as many events as the
// reply has room for, whatever its count byte says.
[[nodiscard]] MainsState decodeMains(Bytes reply, Command command);

// ---- SensorState, SensorSettingsAndState

struct SensorState {
    double value = 0.0;
    int outOfBounds = 0;
    std::vector<SensorEvent> events;
    FilePointers records; // the sensor's records file
};

struct SensorSettings {
    bool inUse = false;
    bool upperLimitUsed = false;
    bool lowerLimitUsed = false;
    double upperLimit = 0.0;
    double lowerLimit = 0.0;
};

struct SensorSettingsAndState {
    SensorSettings settings;
    SensorState state;
};

// SensorState or SensorSettingsAndState, as the version takes it, of sensor 1..20.
[[nodiscard]] Reply<SensorState> readSensorState(SerialLine& line, int version, int sensor);
[[nodiscard]] Reply<SensorSettingsAndState> readSensorSettingsAndState(SerialLine& line,
                                                                       int sensor);
// A reply of SensorState or SensorSettingsAndState; the short list as decodeMains.
[[nodiscard]] SensorState decodeSensorState(Bytes reply, Command command);

// ---- NotPoweredBits

inline constexpr int kNotPoweredBitInputs = 20;
// Whether sensor n (at index n - 1) has lost its supply.
[[nodiscard]] Reply<std::vector<bool>> readNotPoweredBits(SerialLine& line);

// ---- ReadHalfPage

// Selector of a sensor's records file.
[[nodiscard]] constexpr int recordsFileSelector(int sensor)
{
    return sensor - 1;
}
// `offset` is 0 or kHalfPageBytes: which half of the page.
[[nodiscard]] Reply<HalfPageBytes> readHalfPage(SerialLine& line, int selector, int offset,
                                                int page);

// ---- ModelName and the input type codes

[[nodiscard]] Reply<QString> readModelName(SerialLine& line);
// One type code per sensor input of the model, asked as the model and version allow.
[[nodiscard]] Reply<std::vector<int>> readTypeCodes(SerialLine& line, const QString& model,
                                                    int version);

// ---- TerminalRequest, TerminalRequestOlder, TerminalRequestNewer

// A code for the unit from a terminal.
struct TerminalCode {
    Command command = Command::TerminalRequest;
    QString code;            // at most kMaxTerminalCodeLength Latin-1 characters, no NUL
    std::uint8_t value = 0;  // digit (newer), or flag kCodeFlagOff / kCodeFlagOn
    std::uint8_t number = 0; // TerminalRequestOlder only
};
inline constexpr int kMaxTerminalCodeLength = 8;
inline constexpr std::uint8_t kCodeFlagOff = 0;
inline constexpr std::uint8_t kCodeFlagOn = 255;
// The unit's answer byte to a code.
inline constexpr std::uint8_t kCodeAccepted = 255;
inline constexpr std::uint8_t kCodeRejected = 0;

// The frame of a code, without its check byte.
[[nodiscard]] CommandFrame terminalCodeFrame(const TerminalCode& code);
// The frame bytes a code fills before the zeros.
[[nodiscard]] int terminalCodeLength(const TerminalCode& code);
// The code sent; the value is the unit's answer byte.
[[nodiscard]] Reply<std::uint8_t> sendTerminalCode(SerialLine& line, const TerminalCode& code);

// ---- any command, for the line probe

// Command code 1..20 with `parameters` from frame byte 1 on (at most 13); the value
// is the whole reply, check byte included.
[[nodiscard]] Reply<std::vector<std::uint8_t>>
exchangeRaw(SerialLine& line, int commandCode, std::span<const std::uint8_t> parameters);

} // namespace veltrano::link
