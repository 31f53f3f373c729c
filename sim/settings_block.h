#pragma once
// The unit's 4096-byte settings block: read in 256-byte pieces (command 20) and
// written as a stream of scrambled text records after command 11 and "*".

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace sim {

inline constexpr int kSettingsBytes = 4096;
inline constexpr int kSecurityCodeBytes = 9; // up to 8 digits and a zero byte
using SettingsImage = std::array<std::uint8_t, kSettingsBytes>;

enum class SettingsLayout { TwentyInputs, EightInputs };

// Where the fields of a layout lie (offsets into the block).
struct LayoutOffsets {
    int inputs;                         // 20 or 8
    int digitalInputs;                  // 10 or 4: inputs 0..digital-1 are digital, the rest analog
    int voltageNameCount;               // 3 or 1
    int sumCopy;                        // 0
    int sum;                            // 607 / 293
    int primaryA, primaryAEnd, mirrorA; // [primaryA, primaryAEnd) mirrored at mirrorA
    int primaryB, primaryBEnd, mirrorB;
    int selector; // -1 in the 8-input layout
    int mainsByte, interruptionDelay, monitoredMains, schedule;
    int carriedOver1, carriedOver2; // carriedOver2 = -1 in the 8-input layout
    int rings, systemNumber, securityCode, entryCode;
    int scaleRecords; // 9 bytes per analog input
    int digitalTypes; // one byte per digital input
    int inputRecords; // 21 bytes per input
    int phones;       // 22 bytes each, 4 of them
    int pointNames;   // 25 bytes per input
    int voltageNames; // 25 bytes each
    int systemName;   // 25 bytes
};
[[nodiscard]] const LayoutOffsets& offsetsOf(SettingsLayout layout);
// 20-input layout for a model text containing "VELTRANO-1", else 8-input.
[[nodiscard]] SettingsLayout layoutForModel(const QString& model);

// Sum of the primary areas, the value stored at both sum positions.
[[nodiscard]] std::uint32_t settingsSum(const SettingsImage& image, SettingsLayout layout);
// Copies the primary areas to their mirrors and stores the sum twice.
void sealSettings(SettingsImage& image, SettingsLayout layout);
// Mirrors equal to their primaries and both sums right.
[[nodiscard]] bool settingsConsistent(const SettingsImage& image, SettingsLayout layout);

struct InputDefaults {
    bool active = true;
    int typeCode = 2; // 0..5; 0, 1, 5 only on analog inputs
    double upper = 30.0;
    double lower = 0.0;
    bool upperUsed = true;
    bool lowerUsed = false;
    int delayMinutes = 60;
    int logMinutes = 15;
    std::vector<std::uint8_t> name; // name code without the terminating zero
};

struct SettingsDefaults {
    SettingsLayout layout = SettingsLayout::TwentyInputs;
    QString securityCode = "1234"; // 4..8 digits
    QString entryCode = "0000";
    int systemNumber = 1;   // 1..255
    int monitoredMains = 0; // 0..3 (0..1 in the 8-input layout)
    // Per input; missing entries take InputDefaults named "ΘΑΛΑΜΟΣ n".
    std::vector<InputDefaults> inputs;
    std::vector<std::uint8_t> systemName; // name code without the terminating zero
};

// A plausible block as a unit leaves the factory, mirrored and summed.
[[nodiscard]] SettingsImage defaultSettings(const SettingsDefaults& defaults);

// ---- settings write stream ------------------------------------------------

// Character substitution applied to every record before it is sent.
[[nodiscard]] char scrambleChar(char c);
[[nodiscard]] char unscrambleChar(char c);
// ":10AAAA00<32 hex digits><check>" for the 16 bytes of `image` at `address`,
// before scrambling.
[[nodiscard]] QString settingsRecord(const SettingsImage& image, int address);
inline constexpr const char* kSettingsEndRecord = ":00000001FF";

// Clock of command 19: bytes 10..13 = hhhhhmmm, mmmddddd, month, year - 2000.
// nullopt when the fields are not a valid date and time.
[[nodiscard]] std::optional<QDateTime> unpackClock(std::span<const std::uint8_t, 4> bytes);

class SettingsBlock {
  public:
    explicit SettingsBlock(const SettingsDefaults& defaults = {});
    SettingsBlock(SettingsLayout layout, const SettingsImage& image);

    [[nodiscard]] SettingsLayout layout() const { return layout_; }
    [[nodiscard]] const SettingsImage& image() const { return image_; }
    void setImage(const SettingsImage& image) { image_ = image; }
    // The security code as the block holds it now.
    [[nodiscard]] QString securityCode() const;
    [[nodiscard]] bool codeMatches(const QString& code) const;

    // Command 20: answer byte then 256 bytes of block b (0..15). Answer 0 = wrong
    // code, 1 = failure (also for b outside 0..15), 2 = delivered.
    [[nodiscard]] std::array<std::uint8_t, 257> readBlock(const QString& code, int b) const;
    void setReadFailure(bool on) { readFailure_ = on; }

    // Write stream. beginProgramming() when command 11 was accepted; then every
    // byte the unit receives goes to receive() while programming() is true: the
    // stream starts at "*", each good record is acknowledged, and the end record
    // ends programming and replaces the block when all 256 records arrived good,
    // the result is consistent (mirrors, sums) and no store failure is switched on.
    void beginProgramming();
    [[nodiscard]] bool programming() const { return state_ != WriteState::Idle; }
    [[nodiscard]] std::vector<std::uint8_t> receive(std::uint8_t byte);
    // The stream stopped without an end record (the unit gave up waiting): the
    // block stays as it was and the write counts as not stored.
    void abandonProgramming();
    // Set when the last write was not stored (command 10: bit 1 of byte 1).
    [[nodiscard]] bool storeFailed() const { return storeFailed_; }
    // Data records taken into the block being written.
    [[nodiscard]] int recordsAccepted() const { return recordsAccepted_; }

    void setAckChar(char c) { ackChar_ = c; } // '~' (default) or '@'
    void setStoreFailure(bool on) { storeFailure_ = on; }
    // Silent after `records` acknowledgements (-1: always answers); the records
    // are still taken, so a write that goes on is stored.
    void setStopAcknowledgingAfter(int records) { stopAckAfter_ = records; }

  private:
    enum class WriteState { Idle, AwaitStart, Records };
    std::vector<std::uint8_t> takeRecord();
    void finishWrite();

    SettingsLayout layout_;
    SettingsImage image_{};
    bool readFailure_ = false;

    WriteState state_ = WriteState::Idle;
    QByteArray pending_; // unscrambled characters of the record being received
    SettingsImage staged_{};
    std::array<bool, kSettingsBytes / 16> received_{};
    int recordsAccepted_ = 0;
    int acksSent_ = 0;
    bool storeFailed_ = false;
    char ackChar_ = '~';
    bool storeFailure_ = false;
    int stopAckAfter_ = -1;
};

} // namespace sim
