#include "detect/search.h"

#include "detect/log.h"
#include "face/texts.h"
#include "link/commands.h"
#include "link/fields.h"
#include "link/frame.h"
#include "link/models.h"
#include "link/port_map.h"
#include "link/send_command.h"

#include <cmath>

namespace detect {

namespace {

using link::Command;
using link::Result;

// Layout of the reply of Command::SensorSettingsAndState as the search reads it.
constexpr int kInUseOffset = 0;
constexpr int kUpperEnabledOffset = 10;
constexpr int kLowerEnabledOffset = 11;
constexpr int kUpperLimitOffset = 12;
constexpr int kLowerLimitOffset = 16;
// Command::InputTypeCode asks for the input 10 + k, k = 0..9.
constexpr int kOneByOneFirstInput = 10;
constexpr int kOneByOneInputs = 10;
// Byte 0 of the reply of Command::MainsOlder: how many mains inputs are fitted
// besides the first.
constexpr int kExtraMainsOffset = 0;

Result send(link::SerialLine& line, Command command, link::ReplyBuffer& reply,
            std::optional<int> parameter = std::nullopt)
{
    link::CommandFrame frame{};
    frame[0] = link::code(command);
    int firstFree = 1;
    if (parameter) {
        frame[1] = static_cast<std::uint8_t>(*parameter);
        firstFree = 2;
    }
    return link::SendCommand(line, frame, reply, firstFree);
}

std::optional<QString> readModel(link::SerialLine& line, int version, const QString& serial)
{
    link::ReplyBuffer reply{};
    switch (send(line, Command::ModelName, reply)) {
    case Result::Ok:
        return link::ReadText(reply, 0);
    case Result::NotSupported:
        return link::deducedModel(version, serial);
    default:
        return std::nullopt;
    }
}

// One type code per sensor input of the model.
std::optional<std::vector<int>> readTypeCodes(link::SerialLine& line, const QString& model,
                                              int version)
{
    const int count = link::sensorCount(model);
    std::vector<int> codes(static_cast<std::size_t>(count), link::kDigitalTemperatureType);
    link::ReplyBuffer reply{};
    switch (link::typeCodesBy(model, version)) {
    case link::TypeCodes::AllDigital:
        break;
    case link::TypeCodes::OneByOne:
        for (int k = 0; k < kOneByOneInputs && kOneByOneFirstInput + k < count; ++k) {
            if (send(line, Command::InputTypeCode, reply, k) != Result::Ok)
                return std::nullopt;
            codes[static_cast<std::size_t>(kOneByOneFirstInput + k)] = reply[0];
        }
        break;
    case link::TypeCodes::UpperHalf: {
        if (send(line, Command::UpperInputTypeCodes, reply) != Result::Ok)
            return std::nullopt;
        const int half = (count - 1) / 2;
        for (int i = half + 1; i < count; ++i)
            codes[static_cast<std::size_t>(i)] = reply[static_cast<std::size_t>(i - half - 1)];
        break;
    }
    case link::TypeCodes::EveryInput:
        if (send(line, Command::InputTypeCodes, reply) != Result::Ok)
            return std::nullopt;
        for (int i = 0; i < count; ++i)
            codes[static_cast<std::size_t>(i)] = reply[static_cast<std::size_t>(i)];
        break;
    }
    return codes;
}

// A limit as the unit gives it, in tenths.
double tenths(link::Bytes reply, int offset)
{
    return std::round(static_cast<double>(link::ReadTenths(reply, offset)) * 10.0) / 10.0;
}

bool readSensors(link::SerialLine& line, const std::vector<int>& codes,
                 std::vector<store::SensorRegistration>& sensors)
{
    link::ReplyBuffer reply{};
    for (int i = 0; i < static_cast<int>(codes.size()); ++i) {
        if (send(line, Command::SensorSettingsAndState, reply, i) != Result::Ok)
            return false;
        store::SensorRegistration sensor;
        sensor.SeI_Sensornumber = i + 1;
        sensor.SeI_Sensortype = link::sensorTypeOf(codes[static_cast<std::size_t>(i)]);
        sensor.SeI_Maxlimit = tenths(reply, kUpperLimitOffset);
        sensor.SeI_Minlimit = tenths(reply, kLowerLimitOffset);
        sensor.SeI_Maxlimitused = reply[kUpperEnabledOffset] != 0;
        sensor.SeI_Minlimitused = reply[kLowerEnabledOffset] != 0;
        sensor.SeI_Used = reply[kInUseOffset] != 0 ? 1 : 0;
        sensors.push_back(sensor);
    }
    return true;
}

// Mains input 1 is always fitted; input j + 1 when the unit reports at least j more.
bool readPowerInputs(link::SerialLine& line, const QString& model,
                     std::vector<store::PowerInputRegistration>& inputs)
{
    link::ReplyBuffer reply{};
    if (send(line, Command::MainsOlder, reply) != Result::Ok)
        return false;
    const int extra = reply[kExtraMainsOffset];
    for (int j = 0; j < link::mainsCount(model); ++j)
        inputs.push_back({j + 1, j == 0 || extra >= j ? 1 : 0});
    return true;
}

} // namespace

QString attemptStatus(int comPort, int baud)
{
    return QStringLiteral("%1 (COM%2, %3 bps)").arg(face::text::kWait).arg(comPort).arg(baud);
}

std::optional<DetectedUnit> readUnit(link::SerialLine& line, const link::Identity& identity,
                                     int comPort, int baud)
{
    DetectedUnit unit;
    store::SystemInfo& info = unit.system;
    info.SyI_Serialnumber = identity.serial;
    info.SyI_Commport = comPort;
    info.SyI_Baudrate = baud;
    info.SyI_Locationnumber = identity.location;
    info.SyI_Softver = identity.softver;
    info.SyI_Hardver = identity.hardver;
    info.SyI_Used = true;
    const int version = link::versionNumber(identity.softver);
    const std::optional<QString> model = readModel(line, version, identity.serial);
    if (!model)
        return std::nullopt;
    info.SyI_Model = *model;
    const std::optional<std::vector<int>> codes = readTypeCodes(line, *model, version);
    if (!codes || !readSensors(line, *codes, unit.sensors)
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
        return true;
    }
    link::Identity identity;
    if (link::readIdentity(*line, &identity) != Result::Ok)
        return false;
    std::optional<DetectedUnit> unit = readUnit(*line, identity, port, baud);
    qCInfo(lcDetect).noquote() << QStringLiteral("COM%1 %2:").arg(port).arg(baud) << identity.serial
                               << (unit ? unit->system.SyI_Model : QStringLiteral("left out"));
    if (unit)
        found.push_back(std::move(*unit));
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
            if (static_cast<int>(found.size()) >= kMaxUnits || mustStop())
                return found;
            if (portDone)
                break;
        }
    }
    return found;
}

} // namespace detect
