#include "sim/firmware.h"

#include "link/fields.h"
#include "link/frame.h"
#include "link/models.h"

namespace sim {

namespace {

using link::Command;

ReplyBytes blank(Command command)
{
    return ReplyBytes(static_cast<std::size_t>(link::replyLength(command)), 0);
}

// The unit keeps counters multiplied by 5 (the server divides).
std::uint32_t scaledCounter(std::uint32_t counter)
{
    return counter * 5U;
}

// A dated entry, or 255 and the counter in place of the date.
void putWhen(ReplyBytes& bytes, int offset, const QDateTime& at, std::uint32_t counter)
{
    if (at.isValid()) {
        link::writeStamp(bytes, offset, at);
    } else {
        link::writeByte(bytes, offset, 255);
        link::writeLong(bytes, offset + 1, scaledCounter(counter));
    }
}

void putSensorEvent(ReplyBytes& bytes, int offset, const SensorEvent& e)
{
    link::writeByte(bytes, offset, e.type);
    link::writeTenths(bytes, offset + 1, e.value);
    putWhen(bytes, offset + 5, e.at, e.counter);
    link::writeByte(bytes, offset + 11, e.recipients & 15);
}

void putMainsEvent(ReplyBytes& bytes, int offset, const MainsEvent& e)
{
    link::writeByte(bytes, offset, e.condition);
    putWhen(bytes, offset + 1, e.at, e.counter);
    link::writeByte(bytes, offset + 7, e.recipients & 15);
}

void putPosition(ReplyBytes& bytes, int offset, const FilePosition& p)
{
    link::writeWord(bytes, offset, p.bytesWritten);
    link::writeWord(bytes, offset + 2, p.firstPage);
    link::writeWord(bytes, offset + 4, p.lastPage);
    link::writeLong(bytes, offset + 6, p.lastPageSerial);
}

int typeCode(const std::vector<SensorInput>& inputs, int index)
{
    if (index < 0 || index >= static_cast<int>(inputs.size()))
        return 0;
    return inputs[static_cast<std::size_t>(index)].typeCode;
}

} // namespace

bool firmwareKnows(const UnitConfig& cfg, int command)
{
    if (command < link::kFirstCommand || command > link::kLastCommand)
        return false;
    const int version = link::versionNumber(cfg.softver);
    const bool newerStatus = link::statusCommand(cfg.model, version) == Command::Status;
    switch (static_cast<Command>(command)) {
    case Command::TerminalRequestOlder:
        return !newerStatus;
    case Command::TerminalRequestNewer:
    case Command::Status:
        return newerStatus;
    case Command::NotPoweredBits:
        return link::notPoweredBy(cfg.model) == link::NotPowered::Bits;
    case Command::ModelName:
    case Command::InputTypeCodes:
    case Command::Mains:
    case Command::SensorState:
    case Command::EventFilePointers:
        return version >= link::kNewerCommandsVersion;
    default:
        return true;
    }
}

std::vector<SensorInput> sensorInputs(const UnitConfig& cfg)
{
    const auto count = static_cast<std::size_t>(link::sensorCount(cfg.model));
    std::vector<SensorInput> inputs(count);
    if (cfg.sensors.empty()) {
        for (std::size_t i = 0; i < count && i < 2; ++i)
            inputs[i].inUse = true;
        return inputs;
    }
    for (std::size_t i = 0; i < count && i < cfg.sensors.size(); ++i)
        inputs[i] = cfg.sensors[i];
    return inputs;
}

void seal(ReplyBytes& bytes)
{
    if (bytes.empty())
        return;
    const int last = static_cast<int>(bytes.size()) - 1;
    bytes.back() = link::xorOf(bytes, 0, last);
}

ReplyBytes identityReply(const UnitConfig& cfg, const QString& serial)
{
    ReplyBytes r = blank(Command::Identify);
    link::writeTextField(r, 0, 8, cfg.softver);
    link::writeTextField(r, 8, 8, cfg.hardver);
    link::writeTextField(r, 16, 16, serial);
    link::writeByte(r, 32, cfg.location);
    seal(r);
    return r;
}

ReplyBytes modelReply(const UnitConfig& cfg)
{
    ReplyBytes r = blank(Command::ModelName);
    link::writeTextField(r, 0, 32, cfg.model);
    seal(r);
    return r;
}

ReplyBytes allTypesReply(const UnitConfig& cfg)
{
    ReplyBytes r = blank(Command::InputTypeCodes);
    const auto inputs = sensorInputs(cfg);
    for (int i = 0; i < static_cast<int>(inputs.size()); ++i)
        link::writeByte(r, i, typeCode(inputs, i));
    seal(r);
    return r;
}

ReplyBytes upperTypesReply(const UnitConfig& cfg)
{
    ReplyBytes r = blank(Command::UpperInputTypeCodes);
    const auto inputs = sensorInputs(cfg);
    const int last = static_cast<int>(inputs.size()) - 1;
    const int half = last / 2;
    for (int i = half + 1; i <= last; ++i)
        link::writeByte(r, i - half - 1, typeCode(inputs, i));
    seal(r);
    return r;
}

ReplyBytes oneTypeReply(const UnitConfig& cfg, int k)
{
    ReplyBytes r = blank(Command::InputTypeCode);
    link::writeByte(r, 0, typeCode(sensorInputs(cfg), 10 + k));
    seal(r);
    return r;
}

ReplyBytes statusReply(const UnitConfig& cfg, const QDateTime& unitTime)
{
    ReplyBytes r = blank(Command::Status);
    link::writeByte(r, 0, cfg.inCall ? 0x04 : 0);
    link::writeByte(r, 1, cfg.systemFaults & 0xFF);
    link::writeByte(r, 2, static_cast<int>(cfg.sensorFaults & 0xFF));
    link::writeByte(r, 3, static_cast<int>((cfg.sensorFaults >> 8) & 0xFF));
    link::writeByte(r, 4, static_cast<int>((cfg.sensorFaults >> 16) & 0x0F));
    link::writeByte(r, 6, (cfg.systemFaults >> 8) & 0x01);
    link::writeByte(r, 7, cfg.alarmCondition);
    link::writeByte(r, 8, cfg.relayB);
    link::writeStamp(r, 9, unitTime);
    seal(r);
    return r;
}

ReplyBytes powerBitsReply(const UnitConfig& cfg)
{
    ReplyBytes r = blank(Command::NotPoweredBits);
    const auto inputs = sensorInputs(cfg);
    for (int i = 0; i < static_cast<int>(inputs.size()); ++i) {
        if (inputs[static_cast<std::size_t>(i)].notPowered)
            r[static_cast<std::size_t>(i / 8)] |= static_cast<std::uint8_t>(1U << (i % 8));
    }
    seal(r);
    return r;
}

ReplyBytes mainsReply(const UnitConfig& cfg, Command command)
{
    ReplyBytes r = blank(command);
    const bool newer = command == Command::Mains;
    const int room = newer ? 2 : 3;
    const int countAt = newer ? 18 : 26;
    link::writeByte(r, 0, newer ? cfg.mainsCondition : cfg.extraMains);
    link::writeByte(r, 1, cfg.mainsFaults);
    const int count = std::min<int>(room, static_cast<int>(cfg.mainsEvents.size()));
    for (int i = 0; i < count; ++i)
        putMainsEvent(r, 2 + 8 * i, cfg.mainsEvents[static_cast<std::size_t>(i)]);
    link::writeByte(r, countAt, count);
    seal(r);
    return r;
}

ReplyBytes sensorReply(const UnitConfig& cfg, Command command, int index,
                       const FilePosition& records)
{
    ReplyBytes r = blank(command);
    const auto inputs = sensorInputs(cfg);
    if (index >= 0 && index < static_cast<int>(inputs.size())) {
        const SensorInput& s = inputs[static_cast<std::size_t>(index)];
        const bool newer = command == Command::SensorState;
        const int valueAt = newer ? 0 : 5;
        const int boundsAt = newer ? 2 : 9;
        const int eventsAt = newer ? 4 : 34;
        const int countAt = newer ? 28 : 70;
        const int pointersAt = newer ? 29 : 88;
        const int room = newer ? 2 : 3;
        if (!newer) {
            link::writeByte(r, 0, s.inUse ? 1 : 0);
            link::writeByte(r, 10, s.upperEnabled ? 1 : 0);
            link::writeByte(r, 11, s.lowerEnabled ? 1 : 0);
            link::writeTenths(r, 12, s.upperLimit);
            link::writeTenths(r, 16, s.lowerLimit);
        }
        link::writeTenths(r, valueAt, s.value);
        link::writeByte(r, boundsAt, s.outOfBounds);
        const int count = std::min<int>(room, static_cast<int>(s.events.size()));
        for (int i = 0; i < count; ++i)
            putSensorEvent(r, eventsAt + 12 * i, s.events[static_cast<std::size_t>(i)]);
        link::writeByte(r, countAt, count);
        putPosition(r, pointersAt, records);
    }
    seal(r);
    return r;
}

ReplyBytes pointersReply(const FilePosition& events)
{
    ReplyBytes r = blank(Command::EventFilePointers);
    putPosition(r, 0, events);
    seal(r);
    return r;
}

ReplyBytes answerReply(std::uint8_t answer)
{
    return ReplyBytes{answer, answer};
}

} // namespace sim
