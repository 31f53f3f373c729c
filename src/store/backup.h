#pragma once
// The start-up backup and compaction of the data folder.

#include <QString>

namespace store {

// The compaction runs only when more than this share of the file's pages is free.
// Free pages are filled again by the next rows, so a few of them cost nothing; a
// compaction rewrites the whole file several times over, which on a site with years
// of records is most of the start-up. Above a quarter the space won is worth that,
// and the file never grows beyond a third more than its rows need.
inline constexpr double kCompactionFreeShare = 0.25;

struct StartupFiles {
    enum class Verdict {
        Ready,       // the database can be opened
        Damaged,     // vtdb.db is empty or fails its check
        NotWritable, // vtdb.db, its log or the folder cannot be written
        Unusable,    // vtdb.db cannot be read (wrong key, not a database) or restored
    };
    Verdict verdict = Verdict::Ready;
    // CompactionOK: false when the backup or the compaction failed. The database is
    // then the previous one unchanged and still usable.
    bool compactionOK = true;
    QString detail; // why the verdict is not Ready, or why compactionOK is false
};

// Before the database is opened: proves vtdb.db whole (keyed open, quick_check, the
// schema's tables), keeps it as vtdb.bak exactly as the previous run left it, and
// compacts vtdb.db when enough of it is free. A database that is not Ready is left
// exactly as it is and the backup with it; so is the backup whenever it cannot be
// replaced by a whole copy. A missing vtdb.db is restored from vtdb.bak; with neither,
// the open creates a new one.
//
// While another program has the file open, the backup is taken as a consistent
// snapshot beside it and only the compaction is skipped. Otherwise no other program
// can open the file until the check and the copy are done.
[[nodiscard]] StartupFiles backupAndCompact(const QString& dataDir);

} // namespace store
