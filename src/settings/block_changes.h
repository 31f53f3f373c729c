#pragma once
// What the history of changes keeps of a settings write, made here where the block's
// layout is known: the fields that differ between the block before and the block
// after, named and shown as the settings editor shows them; each input's limits and
// logging rate before and after; and both blocks with their code fields emptied.
//
// A code field (the security code, the entry code) never appears in any of it, not
// even as changed. Telephone numbers show only their last three characters.

#include "settings/layout.h"
#include "store/change_history.h"

#include <QString>
#include <cstdint>
#include <vector>

namespace settings {

// What the history shows in place of an empty box, an unset period, a limit out of
// use, or a field the input's type does not use.
inline const QString kNothingShown = QStringLiteral("—");

// Each field that differs, in the editor's order (telephones, schedule, identity,
// inputs row by row, selector, mains), as {key, label, before, after}. Keys:
// "phone.k", "rings", "schedule.d.p" (d = 1 Sunday .. 7, period p = 1, 2),
// "system.number", "system.name", "input.n.<field>", "selector", "voltage.j.name",
// "mains.monitored", "mains.interruptionDelay", "mains.logging", "mains.messages".
// Both blocks are read as a unit of `model` delivers them.
[[nodiscard]] std::vector<store::ChangedField>
changedFields(const Image& before, const Image& after, const QString& model);

// "*******567": every character but the last three masked; a number of three
// characters or fewer wholly. Empty stays empty.
[[nodiscard]] QString maskedPhone(const QString& number);

// Per input of the layout (sensor 1 ..): each limit when in use, none for a contact
// input, and the logging rate in seconds (the block keeps minutes).
[[nodiscard]] std::vector<store::InputLimitsChange>
limitsChanges(const Image& before, const Image& after, const QString& model);

// The block with the bytes of both code fields, and of their mirror copies, zero and
// the two stored sums less what those bytes added: everything else as it was.
[[nodiscard]] Image withoutCodes(const Image& block, Layout layout);

// The history's entry for a write of `after` over `before` to unit `serial`.
[[nodiscard]] store::SettingsWriteAttempt writeAttempt(const QString& serial, const QString& model,
                                                       const Image& before, const Image& after,
                                                       const QString& who, std::int64_t atUtcMs);

} // namespace settings
