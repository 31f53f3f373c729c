#pragma once
// What the browser terminal shows a person, in Greek: the names of sensor types and
// their units, states, faults, event texts and the server's replies to requests.
// Codes stay in the database; pages get words.

#include <QString>
#include <optional>

namespace web::text {

// SeI_Sensortype: 0 temperature, 1 humidity, 2 contact, 3 pressure.
[[nodiscard]] QString sensorType(int type);
// The unit in which a sensor of this type reads ("°C", "%RH", "bar"; none for a
// contact).
[[nodiscard]] QString sensorUnit(int type);

// SyI_Online: 0 off line or not answering, 1 on line, 2 programmed from its own menu.
[[nodiscard]] QString onlineState(int online);

enum class SensorState { Inside, Outside, Fault, Unknown };
[[nodiscard]] const char* sensorStateKey(SensorState state); // "inside", ...
[[nodiscard]] QString sensorState(SensorState state);

// A fault of Systems_Faults: of the unit itself (type 0, number 0..8) or of a sensor
// input (type 1, its number).
[[nodiscard]] QString fault(int type, int number);

// A mains input as it stands: powered or not, faulty or not; nothing read yet.
[[nodiscard]] QString mainsState(std::optional<bool> powered, std::optional<bool> fault);

// An event of the permanent log: of the unit itself (source 21) with its condition
// code, or of a sensor (condition 1 = the reading went outside its limits).
[[nodiscard]] QString unitEvent(int condition);
[[nodiscard]] QString sensorEvent(int sensorType, int condition);
// An entry of a unit's list of mains events.
[[nodiscard]] QString mainsEvent(int powerCondition);

// TrmReq_Requestreply once served, or the wait.
[[nodiscard]] QString requestReply(std::optional<int> reply, bool completed, bool unitOnline);

} // namespace web::text
