#include "support/faulty_vfs.h"

#include <sqlcipher/sqlite3.h>

#include <QByteArray>

#include <algorithm>
#include <cstring>
#include <optional>
#include <stdexcept>

namespace testsupport {

namespace {

struct State {
    sqlite3_vfs* real = nullptr;
    std::optional<Fault> fault;
    int writes = 0;
    int syncs = 0;
    int failures = 0;
};

State& state()
{
    static State s;
    return s;
}

// True when this call must fail: the Nth of its kind, or any later one of a lasting fault.
bool failsNow(FaultOn on)
{
    State& s = state();
    const int count = on == FaultOn::Write ? ++s.writes : ++s.syncs;
    if (!s.fault || s.fault->on != on)
        return false;
    const bool fails = count == s.fault->nth || (s.fault->lasting && count > s.fault->nth);
    if (fails)
        ++s.failures;
    return fails;
}

// The file as this VFS hands it out; the default VFS's own file follows it in memory.
struct File {
    sqlite3_file base;
    sqlite3_file* real;
};

sqlite3_file* real(sqlite3_file* f)
{
    return reinterpret_cast<File*>(f)->real;
}

int xClose(sqlite3_file* f)
{
    return real(f)->pMethods->xClose(real(f));
}
int xRead(sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset)
{
    return real(f)->pMethods->xRead(real(f), buffer, amount, offset);
}
int xWrite(sqlite3_file* f, const void* buffer, int amount, sqlite3_int64 offset)
{
    if (failsNow(FaultOn::Write))
        return state().fault->error;
    return real(f)->pMethods->xWrite(real(f), buffer, amount, offset);
}
int xTruncate(sqlite3_file* f, sqlite3_int64 size)
{
    return real(f)->pMethods->xTruncate(real(f), size);
}
int xSync(sqlite3_file* f, int flags)
{
    if (failsNow(FaultOn::Sync))
        return state().fault->error;
    return real(f)->pMethods->xSync(real(f), flags);
}
int xFileSize(sqlite3_file* f, sqlite3_int64* size)
{
    return real(f)->pMethods->xFileSize(real(f), size);
}
int xLock(sqlite3_file* f, int level)
{
    return real(f)->pMethods->xLock(real(f), level);
}
int xUnlock(sqlite3_file* f, int level)
{
    return real(f)->pMethods->xUnlock(real(f), level);
}
int xCheckReservedLock(sqlite3_file* f, int* out)
{
    return real(f)->pMethods->xCheckReservedLock(real(f), out);
}
int xFileControl(sqlite3_file* f, int op, void* arg)
{
    return real(f)->pMethods->xFileControl(real(f), op, arg);
}
int xSectorSize(sqlite3_file* f)
{
    return real(f)->pMethods->xSectorSize(real(f));
}
int xDeviceCharacteristics(sqlite3_file* f)
{
    return real(f)->pMethods->xDeviceCharacteristics(real(f));
}
int xShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out)
{
    return real(f)->pMethods->xShmMap(real(f), region, size, extend, out);
}
int xShmLock(sqlite3_file* f, int offset, int n, int flags)
{
    return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
}
void xShmBarrier(sqlite3_file* f)
{
    real(f)->pMethods->xShmBarrier(real(f));
}
int xShmUnmap(sqlite3_file* f, int deleteFlag)
{
    return real(f)->pMethods->xShmUnmap(real(f), deleteFlag);
}
int xFetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out)
{
    return real(f)->pMethods->xFetch(real(f), offset, amount, out);
}
int xUnfetch(sqlite3_file* f, sqlite3_int64 offset, void* page)
{
    return real(f)->pMethods->xUnfetch(real(f), offset, page);
}

const sqlite3_io_methods kMethods = {
    3,
    xClose,
    xRead,
    xWrite,
    xTruncate,
    xSync,
    xFileSize,
    xLock,
    xUnlock,
    xCheckReservedLock,
    xFileControl,
    xSectorSize,
    xDeviceCharacteristics,
    xShmMap,
    xShmLock,
    xShmBarrier,
    xShmUnmap,
    xFetch,
    xUnfetch,
};

int xOpen(sqlite3_vfs*, const char* name, sqlite3_file* f, int flags, int* outFlags)
{
    auto* file = reinterpret_cast<File*>(f);
    file->real = reinterpret_cast<sqlite3_file*>(file + 1);
    std::memset(file->real, 0, static_cast<std::size_t>(state().real->szOsFile));
    const int rc = state().real->xOpen(state().real, name, file->real, flags, outFlags);
    // Without methods of the real file, SQLite closes nothing: neither may this one.
    file->base.pMethods = file->real->pMethods ? &kMethods : nullptr;
    return rc;
}

sqlite3_vfs& vfs()
{
    static sqlite3_vfs v = [] {
        sqlite3_vfs* realVfs = sqlite3_vfs_find(nullptr);
        if (!realVfs)
            throw std::runtime_error("no default VFS");
        state().real = realVfs;
        sqlite3_vfs copy = *realVfs;
        copy.szOsFile = static_cast<int>(sizeof(File)) + realVfs->szOsFile;
        copy.zName = "faulty";
        copy.pNext = nullptr;
        copy.xOpen = xOpen;
        return copy;
    }();
    return v;
}

} // namespace

FaultyStorage::FaultyStorage()
{
    sqlite3_vfs_register(&vfs(), 1);
    heal();
}

FaultyStorage::~FaultyStorage()
{
    heal();
    sqlite3_vfs_register(state().real, 1);
}

void FaultyStorage::restartCounts()
{
    State& s = state();
    s.fault.reset();
    s.writes = s.syncs = s.failures = 0;
}

void FaultyStorage::arm(const Fault& fault)
{
    restartCounts();
    state().fault = fault;
}

void FaultyStorage::heal()
{
    state().fault.reset();
}

int FaultyStorage::writes() const
{
    return state().writes;
}

int FaultyStorage::syncs() const
{
    return state().syncs;
}

int FaultyStorage::failures() const
{
    return state().failures;
}

std::vector<int> faultPoints(int count)
{
    std::vector<int> points;
    if (qEnvironmentVariableIntValue("VELTRANO_FAULT_SWEEP") != 0) {
        for (int n = 1; n <= count + 1; ++n)
            points.push_back(n);
        return points;
    }
    points = {1, 2, count / 3, count / 2, count - 1, count, count + 1};
    std::erase_if(points, [count](int n) { return n < 1 || n > count + 1; });
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());
    return points;
}

} // namespace testsupport
