/*
 * Finds units by walking every COM port at each speed in kSpeeds, opening a line per attempt and
 * asking for the unit's identity. A unit that answers is read in full on that same line, model,
 * then sensor settings, then mains inputs, into a DetectedUnit ready to register. walkPorts drives
 * attempt, which calls readUnit, which calls the three readers in that order and drops the unit at
 * the first failure. The walk ends early once kMaxUnits units are found or the caller's stop check
 * holds, tested after every attempt.
 */
#include "detect/search.h"

#include "detect/log.h"
#include "face/texts.h"
#include "link/models.h"
#include "link/port_map.h"
#include "link/unit_commands.h"

namespace detect {

namespace {

using link::Result;

std::optional<QString> readModel(link::SerialLine& line, int version, const QString& serial)
{
    // A unit without the model command gets a model deduced from its version and serial; any other
    // failure drops the unit.
    const link::Reply<QString> model = link::readModelName(line);
    switch (model.result) {
    case Result::Ok:
        return model.value;
    case Result::NotSupported:
        return link::deducedModel(version, serial);
    default:
        return std::nullopt;
    }
}

bool readSensors(link::SerialLine& line, const std::vector<int>& codes,
                 std::vector<store::RegisteredSensor>& sensors)
{
    // Index i asks for sensor i + 1, and its type comes from the type code at index i; one failed
    // read drops the whole unit.
    for (int i = 0; i < static_cast<int>(codes.size()); ++i) {
        const link::Reply<link::SensorSettingsAndState> reply =
            link::readSensorSettingsAndState(line, i + 1);
        if (!reply.ok())
            return false;
        const link::SensorSettings& settings = reply.value.settings;
        store::RegisteredSensor sensor;
        sensor.number = i + 1;
        sensor.type = link::sensorTypeOf(codes[static_cast<std::size_t>(i)]);
        sensor.maxLimit = settings.upperLimit;
        sensor.minLimit = settings.lowerLimit;
        sensor.maxLimitUsed = settings.upperLimitUsed;
        sensor.minLimitUsed = settings.lowerLimitUsed;
        // Stored as 1 or 0.
        sensor.used = settings.inUse ? 1 : 0;
        sensors.push_back(sensor);
    }
    return true;
}

// Mains input 1 is always fitted; input j + 1 when the unit reports at least j more.
bool readPowerInputs(link::SerialLine& line, const QString& model,
                     std::vector<store::RegisteredPowerInput>& inputs)
{
    const link::Reply<link::MainsState> mains = link::readMainsOlder(line);
    if (!mains.ok())
        return false;
    const int extra = mains.value.extraInputs;
    // For example, with a mainsCount of 2, extraInputs 1 gives inputs (1, 1) and (2, 1), and
    // extraInputs 0 gives (1, 1) and (2, 0).
    for (int j = 0; j < link::mainsCount(model); ++j)
        inputs.push_back({j + 1, j == 0 || extra >= j ? 1 : 0});
    return true;
}

} // namespace

QString attemptStatus(int comPort, int baud)
{
    // The wait text comes first, then the port number and the speed.
    return QStringLiteral("%1 (COM%2, %3 bps)").arg(face::text::kWait).arg(comPort).arg(baud);
}

std::optional<DetectedUnit> readUnit(link::SerialLine& line, const link::Identity& identity,
                                     int comPort, int baud)
{
    DetectedUnit unit;
    store::RegisteredUnit& info = unit.unit;
    info.serialNumber = identity.serial;
    info.commPort = comPort;
    info.baudRate = baud;
    info.locationNumber = identity.location;
    info.softwareVersion = identity.softver;
    info.hardwareVersion = identity.hardver;
    // Every unit read here is marked in use.
    info.used = true;
    // The version is used both to deduce a model and to read the type codes.
    const int version = link::versionNumber(identity.softver);
    const std::optional<QString> model = readModel(line, version, identity.serial);
    if (!model)
        return std::nullopt;
    info.model = *model;
    const link::Reply<std::vector<int>> codes = link::readTypeCodes(line, *model, version);
    if (!codes.ok() || !readSensors(line, codes.value, unit.sensors)
        || !readPowerInputs(line, *model, unit.powerInputs))
        return std::nullopt;
    return unit;
}

namespace {

// One port at one speed; the line is closed at the end. Returns true when the walk
// goes on with the next port: this one cannot be opened, or a unit answered on it
// (listed, or left out when a later command failed).
bool attempt(link::LineFactory& lines, int port, int baud, std::vector<DetectedUnit>& found)
{
    QString error;
    const std::unique_ptr<link::SerialLine> line = lines.open(port, baud, &error);
    if (!line) {
        qCDebug(lcDetect).noquote() << QStringLiteral("COM%1 skipped:").arg(port) << error;
        // A port that cannot be opened is done: no other speed is tried on it.
        return true;
    }
    const link::Reply<link::Identity> identity = link::readIdentity(*line);
    if (!identity.ok())
        return false;
    std::optional<DetectedUnit> unit = readUnit(*line, identity.value, port, baud);
    qCInfo(lcDetect).noquote() << QStringLiteral("COM%1 %2:").arg(port).arg(baud)
                               << identity.value.serial
                               << (unit ? unit->unit.model : QStringLiteral("left out"));
    if (unit)
        found.push_back(std::move(*unit));
    // Once a unit has answered, no other speed is tried, even when readUnit dropped it.
    return true;
}

} // namespace

std::vector<DetectedUnit> walkPorts(link::LineFactory& lines, face::StatusLine& status,
                                    const std::function<bool()>& mustStop)
{
    std::vector<DetectedUnit> found;
    for (int port = link::kFirstComPort; port <= link::kLastComPort; ++port) {
        for (const int baud : kSpeeds) {
            status.setStatus(attemptStatus(port, baud));
            const bool portDone = attempt(lines, port, baud, found);
            // Tested after every attempt, the last speed of a port included, so a full list or a
            // stop request returns at once with what was found.
            if (static_cast<int>(found.size()) >= kMaxUnits || mustStop())
                return found;
            // A port that is not done goes on with its next speed; after the last speed the walk
            // moves to the next port.
            if (portDone)
                break;
        }
    }
    return found;
}

} // namespace detect
