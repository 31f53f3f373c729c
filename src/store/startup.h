#pragma once
// The start-up backup and compaction of the data folder.

#include <QString>

namespace store {

// Before the database is opened: keeps the previous run's database as vtdb.bak
// (exactly as that run left it, its write-ahead log merged in) and replaces
// vtdb.db by a compacted copy. Returns CompactionOK: false when the compaction
// failed, and then vtdb.db is the previous database unchanged. Whatever fails or
// crashes on the way, one whole database survives under vtdb.db. A missing
// vtdb.db is not an error (a new one is created by the open); returns true.
[[nodiscard]] bool backupAndCompact(const QString& dataDir, QString* error = nullptr);

} // namespace store
