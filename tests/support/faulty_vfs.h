#pragma once
// Storage that fails on cue, the way SQLite tests its own handling of I/O errors: a
// VFS over the default one that fails the Nth write or sync (of any file of any
// connection: database, write-ahead log, journal) with a chosen error, and either
// every one after it until healed (a disk that filled up) or that one alone (a passing
// fault). SQLCipher encrypts pages above the VFS, so what it sees is ciphertext.
//
// While a FaultyStorage lives it is the default VFS, so the code under test opens its
// files as usual; writes and syncs pass through unchanged until a fault is armed.

#include <sqlcipher/sqlite3.h>

#include <vector>

namespace testsupport {

enum class FaultOn { Write, Sync };

struct Fault {
    FaultOn on = FaultOn::Write;
    int nth = 1;             // counted from arm(), 1-based
    int error = SQLITE_FULL; // or SQLITE_IOERR
    bool lasting = true;
};

class FaultyStorage {
  public:
    FaultyStorage();
    ~FaultyStorage();
    FaultyStorage(const FaultyStorage&) = delete;
    FaultyStorage& operator=(const FaultyStorage&) = delete;

    // Counting starts again from zero, with nothing to fail or with the fault.
    void restartCounts();
    void arm(const Fault& fault);
    // Every write and sync succeeds again.
    void heal();

    // Since the last arm() (or the start).
    [[nodiscard]] int writes() const;
    [[nodiscard]] int syncs() const;
    [[nodiscard]] int failures() const;
};

// The fault positions a sweep over `count` writes (or syncs) tries: a few spread over
// them, or, with VELTRANO_FAULT_SWEEP=1 in the environment (scripts/storage-faults.sh),
// every one of them. Each list ends with count + 1, a fault that never comes.
[[nodiscard]] std::vector<int> faultPoints(int count);

} // namespace testsupport
