#pragma once
// The keyed SQLCipher file.

#include "store/backend.h"

namespace store::backend {

// Opens (creating when missing) and keys the file; see Database::open.
[[nodiscard]] std::unique_ptr<Connection> openFile(const QString& path, const std::string& key,
                                                   Sharing sharing);

} // namespace store::backend
