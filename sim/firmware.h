#pragma once
// The reply layouts of a unit's firmware, from its model. Each builder returns the
// whole reply of its command, check byte included.

#include "link/commands.h"
#include "sim/memory_file.h"
#include "sim/unit.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <vector>

namespace sim {
namespace link = veltrano::link;

using ReplyBytes = std::vector<std::uint8_t>;

// Whether the firmware of this model and version knows the command code. A unit
// knows the commands the server would choose for it, and the older ones it has
// kept (only the older status and terminal request are gone once the newer came).
[[nodiscard]] bool firmwareKnows(const UnitConfig& cfg, int command);
// The inputs of the model, with the defaults filled in.
[[nodiscard]] std::vector<SensorInput> sensorInputs(const UnitConfig& cfg);

// Writes the check byte (the XOR of every byte before the last).
void seal(ReplyBytes& bytes);

[[nodiscard]] ReplyBytes identityReply(const UnitConfig& cfg, const QString& serial);
[[nodiscard]] ReplyBytes modelReply(const UnitConfig& cfg);
[[nodiscard]] ReplyBytes allTypesReply(const UnitConfig& cfg);
[[nodiscard]] ReplyBytes upperTypesReply(const UnitConfig& cfg);
[[nodiscard]] ReplyBytes oneTypeReply(const UnitConfig& cfg, int k);
// Status and StatusOlder share the layout.
[[nodiscard]] ReplyBytes statusReply(const UnitConfig& cfg, const QDateTime& unitTime);
[[nodiscard]] ReplyBytes powerBitsReply(const UnitConfig& cfg);
// Mains or MainsOlder.
[[nodiscard]] ReplyBytes mainsReply(const UnitConfig& cfg, link::Command command);
// SensorState or SensorSettingsAndState.
[[nodiscard]] ReplyBytes sensorReply(const UnitConfig& cfg, link::Command command, int index,
                                     const FilePosition& records);
[[nodiscard]] ReplyBytes pointersReply(const FilePosition& events);
[[nodiscard]] ReplyBytes answerReply(std::uint8_t answer); // 2-byte replies

} // namespace sim
