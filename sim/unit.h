#pragma once
// A simulated unit: the firmware side of the frame exchange. It takes the bytes a
// server sends one at a time, acknowledges them as a real unit does and answers each
// complete frame from its model (identity, inputs, status, mains, memory files,
// settings block). Fault switches make it misbehave on cue.

#include "link/clock.h"
#include "link/frame.h"
#include "link/models.h"
#include "sim/memory_file.h"
#include "sim/settings_block.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

namespace sim {
namespace link = veltrano::link;

// One entry of a sensor's short list of recent alarm events. `at` is the unit's clock
// reading; a null `at` makes it a counter entry (the unit counts instead of dating).
struct SensorEvent {
    int type = 1;
    double value = 0.0;
    QDateTime at;
    std::uint32_t counter = 0;
    int recipients = 0; // 0..15
};

struct SensorInput {
    bool inUse = false;
    int typeCode = link::kDigitalTemperatureType; // input type code 0..5
    double upperLimit = 30.0;
    bool upperEnabled = true;
    double lowerLimit = 0.0;
    bool lowerEnabled = false;
    double value = 21.5; // current reading
    int outOfBounds = 0;
    bool notPowered = false;
    std::vector<SensorEvent> events; // the replies carry the first 2 (command 17) or 3 (command 1)
};

// One entry of the unit's short list of mains events; a null `at` makes it a counter entry.
struct MainsEvent {
    int condition = 0;
    QDateTime at;
    std::uint32_t counter = 0;
    int recipients = 0;
};

// One sample of an input far from the others, written among its records.
struct Spike {
    int input = 1;      // 1..the model's input count
    int minutesAgo = 0; // before the simulation started; memory older than history is not written
    double value = 0.0;
};

// A stretch of time before the start with no record on any input.
struct Gap {
    int minutesAgo = 0; // its start, before the simulation started
    int minutes = 0;    // its length
};

struct UnitConfig {
    QString serial = "A1000001";
    QString model = "VELTRANO-1C"; // "VELTRANO-1", "-1A".."-1F", "VELTRANO-2", "-2D", "-2E"
    QString softver = "1.22";
    QString hardver = "1.0";
    int location = 1;              // 1..255
    int baud = 115200;             // the only speed the unit answers at
    QString securityCode = "1234"; // 4..8 digits
    // Time between the check byte's acknowledgement and the reply; unset: the unit's
    // own processing time (see Unit::respond).
    std::optional<int> replyDelayMs;

    // Inputs: entry i is input i+1; missing entries are inputs not in use, entries beyond
    // the model's input count are ignored. An empty list: inputs 1 and 2 in use.
    std::vector<SensorInput> sensors;

    int extraMains = 0; // additional mains inputs fitted: 0..3 (0..1 on 8-input models)
    std::uint8_t mainsCondition = 0x0F;  // bit n-1: voltage present on mains input n
    std::uint8_t mainsFaults = 0;        // bit n-1: mains input n failed
    std::vector<MainsEvent> mainsEvents; // replies carry the first 2 (command 16) or 3 (command 2)

    bool inCall = false;
    std::uint16_t systemFaults = 0; // bit n: system fault n (0..8)
    std::uint32_t sensorFaults = 0; // bit n-1: sensor n
    std::uint8_t alarmCondition = 0;
    std::uint8_t relayB = 0;
    std::int64_t clockOffsetMs = 0; // the unit's clock minus the simulation clock
    int utcOffsetMinutes = 120;     // the unit keeps standard time UTC+2 plus summer time

    int loggingMinutes = 15; // measurement logging interval of every input in use
    int eventMinutes = 240;  // one event (of an input or of the unit) every so many minutes
    int historyDays = 2;     // memory already written when the simulation starts
    std::optional<Spike> spike;
    std::optional<Gap> gap;

    // Answer byte of commands 9, 5 and 6; unset: 255 for the right code, 0 for a wrong one.
    std::optional<std::uint8_t> terminalAnswer;
};

enum class Fault {
    None,
    NoAnswer,      // nothing at all to the command byte
    WrongAck,      // 253 to the command byte
    RepeatAck,     // 251 to the check byte
    BadReplyCheck, // reply with a wrong check byte
    ShortReply,    // reply one byte short
    TrailingBytes, // reply followed by extra bytes
    Programming,   // 250 to the command byte
    Unplugged,     // goes dead at frame byte 7 and stays so until clearFaults()
    BadBlockXor,   // command 3 only: the second block of the half page has a wrong XOR
};

// Names used on the command line: none, no-answer, wrong-ack, repeat-ack, bad-reply-check,
// short-reply, trailing-bytes, programming, unplugged, bad-block-xor.
[[nodiscard]] std::optional<Fault> faultFromName(const QString& name);
[[nodiscard]] QString faultName(Fault fault);

// A terminal request (command 9, 5 or 6) as the unit took it.
struct TerminalCommand {
    int command = 0;
    QString code;
    std::uint8_t byte10 = 0;
    std::uint8_t byte11 = 0;
    std::uint8_t answer = 0;
};

// What the unit sends back for one received byte: the acknowledgement (or stream
// answer) at once, then the reply after the unit's processing time.
struct Response {
    std::vector<std::uint8_t> ack;
    std::vector<std::uint8_t> reply;
    int replyDelayMs = 0;
};

class Unit {
  public:
    // The settings block is made from the configuration; throws std::invalid_argument
    // for one it cannot hold (location outside 1..255, a code that is not 4..8 digits,
    // more mains inputs than the model has, a type code the input cannot take, a spike
    // on an input the model does not have).
    explicit Unit(UnitConfig cfg, const link::Clock& clock);
    ~Unit();
    Unit(const Unit&) = delete;
    Unit& operator=(const Unit&) = delete;

    [[nodiscard]] const UnitConfig& config() const { return cfg_; }
    // The live model: tests change it between exchanges (a fault bit, a reading ...).
    // The settings block is not rewritten by such changes; a stored settings write
    // changes the model (location, code, mains inputs, inputs in use, types, limits).
    [[nodiscard]] UnitConfig& config() { return cfg_; }

    // Fault on the next `times` exchanges (-1: until cleared), for `command` only (0: any).
    // Faults set earlier take precedence. Fault::None removes the faults of `command`
    // (0: all). An exchange is one frame from its command byte.
    void setFault(Fault f, int times = -1, int command = 0);
    void clearFaults();                          // also plugs an unplugged unit back in
    void plugIn();                               // an unplugged unit back, faults kept
    void setUnsupported(std::set<int> commands); // answered 254 at byte 0
    void setReportedSerial(QString serial);      // identity reply carries this serial instead

    // The firmware side: feed one received byte, get the bytes the unit sends back.
    [[nodiscard]] std::vector<std::uint8_t> receive(std::uint8_t byte, int lineBaud);
    // The same, with the acknowledgement and the reply apart for lines that time them.
    [[nodiscard]] Response respond(std::uint8_t byte, int lineBaud);

    [[nodiscard]] std::vector<int> commandsReceived() const { return received_; }
    [[nodiscard]] const std::vector<TerminalCommand>& terminalCommands() const
    {
        return terminalCommands_;
    }
    [[nodiscard]] bool unplugged() const { return unplugged_; }
    // The speed the unit listens at now: its own, or 115200 while it is being programmed.
    [[nodiscard]] int listeningBaud() const;
    [[nodiscard]] bool commandSupported(int command) const;
    // The unit's own clock.
    [[nodiscard]] QDateTime unitTime() const;

    // The unit's memory files fill as its clock moves on; they are brought up to date
    // whenever a complete frame reaches the unit, and by advanceMemory().
    [[nodiscard]] EventFile& eventFile() { return events_; }
    // Records file of input `index` (0-based; the file selector of command 3).
    [[nodiscard]] RecordsFile& recordsFile(int index);
    [[nodiscard]] SettingsBlock& settings() { return settings_; }
    void advanceMemory();

  private:
    struct FaultRule {
        Fault fault;
        int remaining;
        int command;
    };

    [[nodiscard]] Fault takeFault(int command);
    [[nodiscard]] Response frameByte(std::uint8_t byte);
    [[nodiscard]] Response completeFrame();
    [[nodiscard]] std::vector<std::uint8_t> reply(int command);
    [[nodiscard]] std::vector<std::uint8_t> terminalRequest(int command);
    [[nodiscard]] std::vector<std::uint8_t> programmingRequest();
    [[nodiscard]] std::vector<std::uint8_t> setClock();
    [[nodiscard]] QString frameText(int offset) const;
    void leaveProgramming();
    void takeSettings();
    [[nodiscard]] QDateTime standardNow() const;
    void writeEvents(const QDateTime& until);

    UnitConfig cfg_;
    const link::Clock& clock_;
    SettingsBlock settings_;
    EventFile events_;
    std::vector<RecordsFile> records_;
    QDateTime nextEvent_; // standard time of the next event the unit logs
    int eventsWritten_ = 0;

    std::vector<FaultRule> faults_;
    std::set<int> unsupported_;
    std::optional<QString> reportedSerial_;
    std::vector<int> received_;
    std::vector<TerminalCommand> terminalCommands_;

    // Frame reception.
    link::CommandFrame frame_{};
    int position_ = 0;
    Fault exchangeFault_ = Fault::None;
    std::int64_t lastByteMs_ = 0;
    bool unplugged_ = false;

    // Remote programming: after command 11 at a foreign speed the unit listens at
    // 115200 for a while; after the go-ahead it takes the record stream.
    enum class Mode { Frames, AwaitFastRequest, Stream };
    Mode mode_ = Mode::Frames;
    std::int64_t modeSinceMs_ = 0;
};

} // namespace sim
