#include "sim/firmware.h"

#include "link/fields.h"
#include "link/frame.h"

namespace sim {

namespace {

ReplyBytes blank(int command)
{
    return ReplyBytes(static_cast<std::size_t>(link::replyLength(command)), 0);
}

void put(ReplyBytes& bytes, int offset, int value)
{
    if (offset >= 0 && offset < static_cast<int>(bytes.size()))
        bytes[static_cast<std::size_t>(offset)] = static_cast<std::uint8_t>(value & 0xFF);
}

void putTenths(ReplyBytes& bytes, int offset, double value)
{
    const auto b = encodeTenths(value);
    put(bytes, offset, b[0]);
    put(bytes, offset + 1, b[1]);
}

void putStamp(ReplyBytes& bytes, int offset, const QDateTime& at)
{
    const auto b = encodeStamp(at);
    for (int i = 0; i < 5; ++i)
        put(bytes, offset + i, b[static_cast<std::size_t>(i)]);
}

void putWord(ReplyBytes& bytes, int offset, int value)
{
    put(bytes, offset, value);
    put(bytes, offset + 1, value >> 8);
}

void putLong(ReplyBytes& bytes, int offset, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        put(bytes, offset + i, static_cast<int>((value >> (8 * i)) & 0xFF));
}

// Latin-1 text and its zero byte within `width` bytes.
void putText(ReplyBytes& bytes, int offset, int width, const QString& text)
{
    const QByteArray latin = text.toLatin1();
    const int n = std::min<int>(static_cast<int>(latin.size()), width - 1);
    for (int i = 0; i < n; ++i)
        put(bytes, offset + i, static_cast<std::uint8_t>(latin[i]));
    put(bytes, offset + n, 0);
}

// The unit keeps counters multiplied by 5 (the server divides).
std::uint32_t scaledCounter(std::uint32_t counter)
{
    return counter * 5U;
}

void putSensorEvent(ReplyBytes& bytes, int offset, const SensorEvent& e)
{
    put(bytes, offset, e.type);
    putTenths(bytes, offset + 1, e.value);
    if (e.at.isValid()) {
        putStamp(bytes, offset + 5, e.at);
    } else {
        put(bytes, offset + 5, 255);
        putLong(bytes, offset + 6, scaledCounter(e.counter));
    }
    put(bytes, offset + 11, e.recipients & 15);
}

void putMainsEvent(ReplyBytes& bytes, int offset, const MainsEvent& e)
{
    put(bytes, offset, e.condition);
    if (e.at.isValid()) {
        putStamp(bytes, offset + 1, e.at);
    } else {
        put(bytes, offset + 1, 255);
        putLong(bytes, offset + 2, scaledCounter(e.counter));
    }
    put(bytes, offset + 7, e.recipients & 15);
}

int typeCode(const std::vector<SensorInput>& inputs, int index)
{
    if (index < 0 || index >= static_cast<int>(inputs.size()))
        return 0;
    return inputs[static_cast<std::size_t>(index)].typeCode;
}

} // namespace

int firmwareVersion(const UnitConfig& cfg)
{
    return link::versionNumber(cfg.softver);
}

bool hasNewerStatus(const UnitConfig& cfg)
{
    const QString& m = cfg.model;
    if (m == "VELTRANO-2E" || m == "VELTRANO-2D" || m == "VELTRANO-1F" || m == "VELTRANO-1E"
        || m == "VELTRANO-1D" || m == "VELTRANO-1C")
        return true;
    return (m == "VELTRANO-1B" || m == "VELTRANO-1A") && firmwareVersion(cfg) >= 115;
}

bool hasPowerBits(const UnitConfig& cfg)
{
    const QString& m = cfg.model;
    return m == "VELTRANO-1C" || m == "VELTRANO-1D" || m == "VELTRANO-1E" || m == "VELTRANO-1F"
           || m == "VELTRANO-2D" || m == "VELTRANO-2E";
}

bool firmwareKnows(const UnitConfig& cfg, int command)
{
    switch (command) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 6:
    case 7:
    case 8:
    case 11:
    case 12:
    case 19:
    case 20:
        return true;
    case 5:
        return !hasNewerStatus(cfg);
    case 9:
    case 10:
        return hasNewerStatus(cfg);
    case 13:
        return hasPowerBits(cfg);
    case 14:
    case 15:
    case 16:
    case 17:
    case 18:
        return firmwareVersion(cfg) >= 122;
    default:
        return false;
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
    ReplyBytes r = blank(7);
    putText(r, 0, 8, cfg.softver);
    putText(r, 8, 8, cfg.hardver);
    putText(r, 16, 16, serial);
    put(r, 32, cfg.location);
    seal(r);
    return r;
}

ReplyBytes modelReply(const UnitConfig& cfg)
{
    ReplyBytes r = blank(14);
    putText(r, 0, 32, cfg.model);
    seal(r);
    return r;
}

ReplyBytes allTypesReply(const UnitConfig& cfg)
{
    ReplyBytes r = blank(15);
    const auto inputs = sensorInputs(cfg);
    for (int i = 0; i < static_cast<int>(inputs.size()); ++i)
        put(r, i, typeCode(inputs, i));
    seal(r);
    return r;
}

ReplyBytes upperTypesReply(const UnitConfig& cfg)
{
    ReplyBytes r = blank(12);
    const auto inputs = sensorInputs(cfg);
    const int last = static_cast<int>(inputs.size()) - 1;
    const int half = last / 2;
    for (int i = half + 1; i <= last; ++i)
        put(r, i - half - 1, typeCode(inputs, i));
    seal(r);
    return r;
}

ReplyBytes oneTypeReply(const UnitConfig& cfg, int k)
{
    ReplyBytes r = blank(8);
    put(r, 0, typeCode(sensorInputs(cfg), 10 + k));
    seal(r);
    return r;
}

ReplyBytes statusReply(const UnitConfig& cfg, const QDateTime& unitTime)
{
    // Commands 4 and 10 share the layout.
    ReplyBytes r = blank(10);
    put(r, 0, cfg.inCall ? 0x04 : 0);
    put(r, 1, cfg.systemFaults & 0xFF);
    put(r, 2, static_cast<int>(cfg.sensorFaults & 0xFF));
    put(r, 3, static_cast<int>((cfg.sensorFaults >> 8) & 0xFF));
    put(r, 4, static_cast<int>((cfg.sensorFaults >> 16) & 0x0F));
    put(r, 6, (cfg.systemFaults >> 8) & 0x01);
    put(r, 7, cfg.alarmCondition);
    put(r, 8, cfg.relayB);
    putStamp(r, 9, unitTime);
    seal(r);
    return r;
}

ReplyBytes powerBitsReply(const UnitConfig& cfg)
{
    ReplyBytes r = blank(13);
    const auto inputs = sensorInputs(cfg);
    for (int i = 0; i < static_cast<int>(inputs.size()); ++i) {
        if (inputs[static_cast<std::size_t>(i)].notPowered)
            r[static_cast<std::size_t>(i / 8)] |= static_cast<std::uint8_t>(1U << (i % 8));
    }
    seal(r);
    return r;
}

ReplyBytes mainsReply(const UnitConfig& cfg, int command)
{
    ReplyBytes r = blank(command);
    const bool newer = command == 16;
    const int room = newer ? 2 : 3;
    const int countAt = newer ? 18 : 26;
    put(r, 0, newer ? cfg.mainsCondition : cfg.extraMains);
    put(r, 1, cfg.mainsFaults);
    const int count = std::min<int>(room, static_cast<int>(cfg.mainsEvents.size()));
    for (int i = 0; i < count; ++i)
        putMainsEvent(r, 2 + 8 * i, cfg.mainsEvents[static_cast<std::size_t>(i)]);
    put(r, countAt, count);
    seal(r);
    return r;
}

ReplyBytes sensorReply(const UnitConfig& cfg, int command, int index, const FilePosition& records)
{
    ReplyBytes r = blank(command);
    const auto inputs = sensorInputs(cfg);
    if (index >= 0 && index < static_cast<int>(inputs.size())) {
        const SensorInput& s = inputs[static_cast<std::size_t>(index)];
        const bool newer = command == 17;
        const int valueAt = newer ? 0 : 5;
        const int boundsAt = newer ? 2 : 9;
        const int eventsAt = newer ? 4 : 34;
        const int countAt = newer ? 28 : 70;
        const int pointersAt = newer ? 29 : 88;
        const int room = newer ? 2 : 3;
        if (!newer) {
            put(r, 0, s.inUse ? 1 : 0);
            put(r, 10, s.upperEnabled ? 1 : 0);
            put(r, 11, s.lowerEnabled ? 1 : 0);
            putTenths(r, 12, s.upperLimit);
            putTenths(r, 16, s.lowerLimit);
        }
        putTenths(r, valueAt, s.value);
        put(r, boundsAt, s.outOfBounds);
        const int count = std::min<int>(room, static_cast<int>(s.events.size()));
        for (int i = 0; i < count; ++i)
            putSensorEvent(r, eventsAt + 12 * i, s.events[static_cast<std::size_t>(i)]);
        put(r, countAt, count);
        putWord(r, pointersAt, records.bytesWritten);
        putWord(r, pointersAt + 2, records.firstPage);
        putWord(r, pointersAt + 4, records.lastPage);
        putLong(r, pointersAt + 6, records.lastPageSerial);
    }
    seal(r);
    return r;
}

ReplyBytes pointersReply(const FilePosition& events)
{
    ReplyBytes r = blank(18);
    putWord(r, 0, events.bytesWritten);
    putWord(r, 2, events.firstPage);
    putWord(r, 4, events.lastPage);
    putLong(r, 6, events.lastPageSerial);
    seal(r);
    return r;
}

ReplyBytes answerReply(std::uint8_t answer)
{
    return ReplyBytes{answer, answer};
}

} // namespace sim
