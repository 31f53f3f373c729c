#include "link/unit_commands.h"

#include "link/models.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace veltrano::link {

namespace {

constexpr int kBitsPerByte = 8;
// An event entry whose date-time byte is this holds a counter instead.
constexpr int kCounterMark = 255;
constexpr int kRecipientsMask = 15;

// ---- Identify
constexpr int kSoftverAt = 0;
constexpr int kHardverAt = 8;
constexpr int kSerialAt = 16;
constexpr int kLocationAt = 32;

// ---- Status
constexpr int kCallByte = 0;
constexpr int kCallBit = 2;
constexpr int kSystemFaultsByte = 1; // bit n: system fault n, 0..7
constexpr int kFirstSensorFaultsByte = 2;
constexpr int kSensorFaultInputs = 20; // bytes 2, 3 and the low half of 4
constexpr int kSystemFault8Byte = 6;   // bit 0
constexpr int kSystemFault8 = 8;
constexpr int kAlarmByte = 7;
constexpr int kRelayBByte = 8;
constexpr int kClockAt = 9;

constexpr int kSettingsNotStoredFault = 1;
constexpr int kDownloadsBlockedFault = 2;
constexpr int kClockNotSetFault = 4;

// ---- EventFilePointers
constexpr int kEventPointersAt = 0;

// ---- Mains
struct MainsLayout {
    bool reportsVoltage; // the older form has no voltage bits
    int room;            // event entries the reply has room for
    int countAt;
};
constexpr int kVoltageByte = 0;     // Mains: bit n - 1, mains input n has voltage
constexpr int kExtraInputsByte = 0; // MainsOlder: inputs fitted besides the first
constexpr int kFaultByte = 1;       // bit n - 1: mains input n failed
constexpr int kMainsFirstEntryAt = 2;
constexpr int kMainsEntrySize = 8;
constexpr int kMainsEntryConditionAt = 0;
constexpr int kMainsEntryWhenAt = 1;
constexpr int kMainsEntryRecipientsAt = 7;

MainsLayout mainsLayout(Command command)
{
    if (command == Command::Mains)
        return {true, 2, 18};
    return {false, 3, 26};
}

// ---- SensorState, SensorSettingsAndState
struct SensorLayout {
    int valueAt;
    int outOfBoundsAt;
    int firstEntryAt;
    int room; // event entries the reply has room for
    int countAt;
    int pointersAt;
};
constexpr int kSensorEntrySize = 12;
constexpr int kSensorEntryTypeAt = 0;
constexpr int kSensorEntryValueAt = 1;
constexpr int kSensorEntryWhenAt = 5;
constexpr int kSensorEntryRecipientsAt = 11;
// SensorSettingsAndState only.
constexpr int kInUseAt = 0;
constexpr int kUpperUsedAt = 10;
constexpr int kLowerUsedAt = 11;
constexpr int kUpperLimitAt = 12;
constexpr int kLowerLimitAt = 16;

SensorLayout sensorLayout(Command command)
{
    if (command == Command::SensorState)
        return {0, 2, 4, 2, 28, 29};
    return {5, 9, 34, 3, 70, 88};
}

// ---- ReadHalfPage frame
constexpr int kSelectorByte = 1;
constexpr int kHalfOffsetAt = 2;
constexpr int kPageAt = 4;
constexpr int kHalfPageFirstFree = 6;

// ---- input type codes: InputTypeCode asks for the input 10 + k, k = 0..9.
constexpr int kOneByOneFirstInput = 10;
constexpr int kOneByOneInputs = 10;

// ---- terminal codes
constexpr int kCodeAt = 1;
constexpr int kValueByte = 10;
constexpr int kNumberByte = 11;

// One exchange; the reply bytes are the command's reply alone, so that a field
// outside it reads as zero, never as a stale byte of the buffer.
struct Exchange {
    Result result = Result::Failed;
    ReplyBuffer buffer{};
    int length = 0;

    [[nodiscard]] bool ok() const { return result == Result::Ok; }
    [[nodiscard]] Bytes bytes() const { return {buffer.data(), static_cast<std::size_t>(length)}; }
};

Exchange exchange(SerialLine& line, Command command,
                  std::initializer_list<std::uint8_t> parameters = {})
{
    CommandFrame frame{};
    frame[0] = code(command);
    int next = 1;
    for (const std::uint8_t p : parameters)
        frame[static_cast<std::size_t>(next++)] = p;
    Exchange x;
    x.result = sendCommand(line, frame, x.buffer, next);
    x.length = replyLength(command);
    return x;
}

template <typename T> Reply<T> failed(Result result)
{
    return {result, T{}};
}

// Bit `index` of the bits from byte `offset` on, bit 0 first: index 9 is bit 1 of the
// byte after.
bool bitAt(Bytes bytes, int offset, int index)
{
    if (index < 0)
        return false;
    const auto byte = static_cast<std::uint8_t>(readByte(bytes, offset + index / kBitsPerByte));
    return testBit(byte, index % kBitsPerByte);
}

// A reading in tenths, as the nearest double to its one decimal.
double tenthsAt(Bytes bytes, int offset)
{
    return std::round(static_cast<double>(readTenths(bytes, offset)) * 10.0) / 10.0;
}

// 10 bytes: bytes written in the last page, first page and last page (16-bit each),
// serial number of the last page (32-bit), little-endian.
FilePointers pointersAt(Bytes bytes, int offset)
{
    FilePointers p;
    p.last.pageBytes = readWord(bytes, offset);
    p.firstPage = readWord(bytes, offset + 2);
    p.lastPage = readWord(bytes, offset + 4);
    p.last.pageSerial = readLong(bytes, offset + 6);
    return p;
}

EventWhen whenAt(Bytes bytes, int offset)
{
    if (readByte(bytes, offset) == kCounterMark)
        return {QDateTime(), readCount5(bytes, offset)};
    return {readStamp(bytes, offset), std::nullopt};
}

UnitStatus decodeStatus(Bytes reply)
{
    UnitStatus s;
    for (int f = 0; f < kSystemFault8; ++f) {
        if (bitAt(reply, kSystemFaultsByte, f))
            s.systemFaults.push_back(f);
    }
    if (bitAt(reply, kSystemFault8Byte, 0))
        s.systemFaults.push_back(kSystemFault8);
    for (int sensor = 1; sensor <= kSensorFaultInputs; ++sensor) {
        if (bitAt(reply, kFirstSensorFaultsByte, sensor - 1))
            s.sensorFaults.push_back(sensor);
    }
    s.alarmCondition = readByte(reply, kAlarmByte);
    s.relayBCondition = readByte(reply, kRelayBByte);
    s.inCall = bitAt(reply, kCallByte, kCallBit);
    s.clock = readStamp(reply, kClockAt);
    return s;
}

Reply<UnitStatus> statusBy(SerialLine& line, Command command)
{
    const Exchange x = exchange(line, command);
    if (!x.ok())
        return failed<UnitStatus>(x.result);
    return {Result::Ok, decodeStatus(x.bytes())};
}

Reply<MainsState> mainsBy(SerialLine& line, Command command)
{
    const Exchange x = exchange(line, command);
    if (!x.ok())
        return failed<MainsState>(x.result);
    return {Result::Ok, decodeMains(x.bytes(), command)};
}

SensorSettings decodeSettings(Bytes reply)
{
    SensorSettings s;
    s.inUse = readByte(reply, kInUseAt) != 0;
    s.upperLimitUsed = readByte(reply, kUpperUsedAt) != 0;
    s.lowerLimitUsed = readByte(reply, kLowerUsedAt) != 0;
    s.upperLimit = tenthsAt(reply, kUpperLimitAt);
    s.lowerLimit = tenthsAt(reply, kLowerLimitAt);
    return s;
}

std::uint8_t inputIndex(int sensor)
{
    return static_cast<std::uint8_t>(sensor - 1);
}

} // namespace

// ---- Identify

Reply<Identity> readIdentity(SerialLine& line)
{
    const Exchange x = exchange(line, Command::Identify);
    if (!x.ok())
        return failed<Identity>(x.result);
    const Bytes b = x.bytes();
    return {Result::Ok,
            {readText(b, kSoftverAt), readText(b, kHardverAt), readText(b, kSerialAt),
             readByte(b, kLocationAt)}};
}

// ---- Status

bool UnitStatus::hasSystemFault(int number) const
{
    return std::ranges::find(systemFaults, number) != systemFaults.end();
}

bool UnitStatus::downloadsBlocked() const
{
    return hasSystemFault(kDownloadsBlockedFault);
}

bool UnitStatus::clockNotSet() const
{
    return hasSystemFault(kClockNotSetFault);
}

bool UnitStatus::settingsNotStored() const
{
    return hasSystemFault(kSettingsNotStoredFault);
}

Reply<UnitStatus> readStatus(SerialLine& line, const QString& model, int version)
{
    return statusBy(line, statusCommand(model, version));
}

Reply<UnitStatus> readNewerStatus(SerialLine& line)
{
    return statusBy(line, Command::Status);
}

// ---- EventFilePointers

Reply<FilePointers> readEventFilePointers(SerialLine& line)
{
    const Exchange x = exchange(line, Command::EventFilePointers);
    if (!x.ok())
        return failed<FilePointers>(x.result);
    return {Result::Ok, pointersAt(x.bytes(), kEventPointersAt)};
}

// ---- Mains

bool MainsState::failed(int input) const
{
    return input >= 1 && input <= kBitsPerByte && testBit(faultBits, input - 1);
}

std::optional<bool> MainsState::powered(int input) const
{
    if (!reportsVoltage)
        return std::nullopt;
    return input >= 1 && input <= kBitsPerByte && testBit(voltageBits, input - 1);
}

// A count beyond the room would read the count byte and what follows as entries.
MainsState decodeMains(Bytes reply, Command command)
{
    const MainsLayout layout = mainsLayout(command);
    MainsState m;
    m.reportsVoltage = layout.reportsVoltage;
    if (layout.reportsVoltage)
        m.voltageBits = static_cast<std::uint8_t>(readByte(reply, kVoltageByte));
    else
        m.extraInputs = readByte(reply, kExtraInputsByte);
    m.faultBits = static_cast<std::uint8_t>(readByte(reply, kFaultByte));
    const int count = std::min(readByte(reply, layout.countAt), layout.room);
    for (int i = 0; i < count; ++i) {
        const int entry = kMainsFirstEntryAt + kMainsEntrySize * i;
        m.events.push_back({readByte(reply, entry + kMainsEntryConditionAt),
                            whenAt(reply, entry + kMainsEntryWhenAt),
                            readByte(reply, entry + kMainsEntryRecipientsAt) & kRecipientsMask});
    }
    return m;
}

Reply<MainsState> readMains(SerialLine& line, int version)
{
    return mainsBy(line, mainsCommand(version));
}

Reply<MainsState> readMainsOlder(SerialLine& line)
{
    return mainsBy(line, Command::MainsOlder);
}

// ---- SensorState, SensorSettingsAndState

// A count beyond the room would read the count byte and what follows as entries.
SensorState decodeSensorState(Bytes reply, Command command)
{
    const SensorLayout layout = sensorLayout(command);
    SensorState s;
    s.value = tenthsAt(reply, layout.valueAt);
    s.outOfBounds = readByte(reply, layout.outOfBoundsAt);
    const int count = std::min(readByte(reply, layout.countAt), layout.room);
    for (int i = 0; i < count; ++i) {
        const int entry = layout.firstEntryAt + kSensorEntrySize * i;
        s.events.push_back({readByte(reply, entry + kSensorEntryTypeAt),
                            tenthsAt(reply, entry + kSensorEntryValueAt),
                            whenAt(reply, entry + kSensorEntryWhenAt),
                            readByte(reply, entry + kSensorEntryRecipientsAt) & kRecipientsMask});
    }
    s.records = pointersAt(reply, layout.pointersAt);
    return s;
}

Reply<SensorState> readSensorState(SerialLine& line, int version, int sensor)
{
    const Command command = sensorCommand(version);
    const Exchange x = exchange(line, command, {inputIndex(sensor)});
    if (!x.ok())
        return failed<SensorState>(x.result);
    return {Result::Ok, decodeSensorState(x.bytes(), command)};
}

Reply<SensorSettingsAndState> readSensorSettingsAndState(SerialLine& line, int sensor)
{
    const Exchange x = exchange(line, Command::SensorSettingsAndState, {inputIndex(sensor)});
    if (!x.ok())
        return failed<SensorSettingsAndState>(x.result);
    return {
        Result::Ok,
        {decodeSettings(x.bytes()), decodeSensorState(x.bytes(), Command::SensorSettingsAndState)}};
}

// ---- NotPoweredBits

Reply<std::vector<bool>> readNotPoweredBits(SerialLine& line)
{
    const Exchange x = exchange(line, Command::NotPoweredBits);
    if (!x.ok())
        return failed<std::vector<bool>>(x.result);
    std::vector<bool> flags(kNotPoweredBitInputs);
    for (int i = 0; i < kNotPoweredBitInputs; ++i)
        flags[static_cast<std::size_t>(i)] = bitAt(x.bytes(), 0, i);
    return {Result::Ok, std::move(flags)};
}

// ---- ReadHalfPage

Reply<HalfPageBytes> readHalfPage(SerialLine& line, int selector, int offset, int page)
{
    CommandFrame frame{};
    frame[0] = code(Command::ReadHalfPage);
    writeByte(frame, kSelectorByte, selector);
    writeWord(frame, kHalfOffsetAt, offset);
    writeWord(frame, kPageAt, page);
    ReplyBuffer reply{};
    const Result result = sendCommand(line, frame, reply, kHalfPageFirstFree);
    Reply<HalfPageBytes> half{result, {}};
    if (half.ok())
        std::copy_n(reply.begin(), half.value.size(), half.value.begin());
    return half;
}

// ---- ModelName and the input type codes

Reply<QString> readModelName(SerialLine& line)
{
    const Exchange x = exchange(line, Command::ModelName);
    if (!x.ok())
        return failed<QString>(x.result);
    return {Result::Ok, readText(x.bytes(), 0)};
}

Reply<std::vector<int>> readTypeCodes(SerialLine& line, const QString& model, int version)
{
    const int count = sensorCount(model);
    std::vector<int> codes(static_cast<std::size_t>(count), kDigitalTemperatureType);
    switch (typeCodesBy(model, version)) {
    case TypeCodes::AllDigital:
        break;
    case TypeCodes::OneByOne:
        for (int k = 0; k < kOneByOneInputs && kOneByOneFirstInput + k < count; ++k) {
            const Exchange x =
                exchange(line, Command::InputTypeCode, {static_cast<std::uint8_t>(k)});
            if (!x.ok())
                return failed<std::vector<int>>(x.result);
            codes[static_cast<std::size_t>(kOneByOneFirstInput + k)] = readByte(x.bytes(), 0);
        }
        break;
    case TypeCodes::UpperHalf: {
        const Exchange x = exchange(line, Command::UpperInputTypeCodes);
        if (!x.ok())
            return failed<std::vector<int>>(x.result);
        const int half = (count - 1) / 2;
        for (int i = half + 1; i < count; ++i)
            codes[static_cast<std::size_t>(i)] = readByte(x.bytes(), i - half - 1);
        break;
    }
    case TypeCodes::EveryInput: {
        const Exchange x = exchange(line, Command::InputTypeCodes);
        if (!x.ok())
            return failed<std::vector<int>>(x.result);
        for (int i = 0; i < count; ++i)
            codes[static_cast<std::size_t>(i)] = readByte(x.bytes(), i);
        break;
    }
    }
    return {Result::Ok, std::move(codes)};
}

// ---- terminal codes

int terminalCodeLength(const TerminalCode& code)
{
    return code.command == Command::TerminalRequestOlder ? kNumberByte + 1 : kValueByte + 1;
}

CommandFrame terminalCodeFrame(const TerminalCode& code)
{
    CommandFrame frame{};
    frame[0] = link::code(code.command);
    writeText(frame, kCodeAt, code.code);
    frame[kValueByte] = code.value;
    if (terminalCodeLength(code) > kNumberByte)
        frame[kNumberByte] = code.number;
    return frame;
}

Reply<std::uint8_t> sendTerminalCode(SerialLine& line, const TerminalCode& code)
{
    CommandFrame frame = terminalCodeFrame(code);
    ReplyBuffer reply{};
    const Result result = sendCommand(line, frame, reply, terminalCodeLength(code));
    return {result, result == Result::Ok ? reply[0] : std::uint8_t{0}};
}

// ---- any command

Reply<std::vector<std::uint8_t>> exchangeRaw(SerialLine& line, int commandCode,
                                             std::span<const std::uint8_t> parameters)
{
    CommandFrame frame{};
    frame[0] = static_cast<std::uint8_t>(commandCode);
    const std::size_t n = std::min<std::size_t>(parameters.size(), kCheckIndex - 1);
    std::copy_n(parameters.begin(), n, frame.begin() + 1);
    ReplyBuffer reply{};
    const Result result = sendCommand(line, frame, reply, 1 + static_cast<int>(n));
    if (result != Result::Ok)
        return failed<std::vector<std::uint8_t>>(result);
    const auto length = static_cast<std::size_t>(replyLength(commandCode));
    return {Result::Ok, std::vector<std::uint8_t>(reply.begin(), reply.begin() + length)};
}

} // namespace veltrano::link
