#pragma once
// The reply layouts of a unit's firmware, from its model. Each builder returns the
// whole reply of its command, check byte included.

#include "sim/memory_file.h"
#include "sim/unit.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <vector>

namespace sim {

using ReplyBytes = std::vector<std::uint8_t>;

// Version number of the firmware ("1.22" -> 122).
[[nodiscard]] int firmwareVersion(const UnitConfig& cfg);
// Units that take commands 10 and 9 (the others take 4 and 5).
[[nodiscard]] bool hasNewerStatus(const UnitConfig& cfg);
// Units that report the not-powered bits of their inputs (command 13).
[[nodiscard]] bool hasPowerBits(const UnitConfig& cfg);
// Whether the firmware of this model and version knows the command.
[[nodiscard]] bool firmwareKnows(const UnitConfig& cfg, int command);
// The inputs of the model, with the defaults filled in.
[[nodiscard]] std::vector<SensorInput> sensorInputs(const UnitConfig& cfg);

// Writes the check byte (the XOR of every byte before the last).
void seal(ReplyBytes& bytes);

[[nodiscard]] ReplyBytes identityReply(const UnitConfig& cfg, const QString& serial);   // 7
[[nodiscard]] ReplyBytes modelReply(const UnitConfig& cfg);                             // 14
[[nodiscard]] ReplyBytes allTypesReply(const UnitConfig& cfg);                          // 15
[[nodiscard]] ReplyBytes upperTypesReply(const UnitConfig& cfg);                        // 12
[[nodiscard]] ReplyBytes oneTypeReply(const UnitConfig& cfg, int k);                    // 8
[[nodiscard]] ReplyBytes statusReply(const UnitConfig& cfg, const QDateTime& unitTime); // 4, 10
[[nodiscard]] ReplyBytes powerBitsReply(const UnitConfig& cfg);                         // 13
[[nodiscard]] ReplyBytes mainsReply(const UnitConfig& cfg, int command);                // 2, 16
[[nodiscard]] ReplyBytes sensorReply(const UnitConfig& cfg, int command, int index,
                                     const FilePosition& records);  // 1, 17
[[nodiscard]] ReplyBytes pointersReply(const FilePosition& events); // 18
[[nodiscard]] ReplyBytes answerReply(std::uint8_t answer);          // 2-byte replies

} // namespace sim
