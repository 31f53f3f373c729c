#pragma once
// Both directions between a settings block and the editor's contents: filling the
// editor from the block as read, and building the block to write from what the
// operator confirmed.

#include "settings/contents.h"
#include "settings/layout.h"

#include <QString>
#include <optional>

namespace settings {

// The editor's contents for the block as read from a unit of the given model (the
// model decides the layout and whether the selector can be changed). A field whose
// value has no entry in its list (a type byte, a ring count, a schedule byte outside
// it) leaves the list at its first entry, so what is shown is what would be written.
[[nodiscard]] Contents populate(const Image& read, const QString& model);

// The block to write: every field from the contents (an empty box by its default),
// the carried-over bytes from the block as read, the bytes no field covers zero,
// mirrored and summed. A box that the chosen type leaves unused (the limits of a
// contact input, the readings of an analog input of type 2, 3 or 4) and that holds
// no number writes its field as read. Nothing when a rule of validate() fails or a
// list position or name code is one the form cannot produce.
[[nodiscard]] std::optional<Image> readBack(const Contents& contents, const Image& read);

} // namespace settings
