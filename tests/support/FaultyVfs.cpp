/*
 * Puts a layer between SQLite and its default VFS that counts reads, writes, truncates, syncs and
 * deletes and makes chosen ones return an I/O error. Constructing a FaultyVfs registers the layer
 * as the default, so files opened from then on get kMethods, whose calls consult the plan and then
 * go on to the real layer's file. The plan, the real VFS and the registered one are global to the
 * process, which is why a second FaultyVfs is refused while one lives. Connections opened through
 * it must be closed before it is destroyed, because xOpen and xDelete go through g_real, which the
 * destructor clears.
 */
#include "FaultyVfs.h"

#include <sqlite3.h>

#include <stdexcept>

namespace rowsifter::test {

namespace {

using Operation = FaultyVfs::Operation;

// Arrays are indexed by the Operation's value. calls only grows while a FaultyVfs lives, and
// failAt holds absolute numbers on that same count.
struct Plan {
    std::array<int, FaultyVfs::kOperations> calls{};
    std::array<int, FaultyVfs::kOperations> failAt{}; // 0: none; the call number that fails
    std::array<bool, FaultyVfs::kOperations> failEvery{};
    std::vector<int> mainDatabaseOpens;
};

// Shared by all files opened through the layer, so one count mixes the database's calls with those
// of its journals.
Plan g_plan;
sqlite3_vfs *g_real = nullptr;
sqlite3_vfs g_faulty{};

// The file as the engine sees it, followed in the same allocation by the real layer's file.
struct FaultyFile {
    // Must stay first: the engine's sqlite3_file pointer is cast straight to FaultyFile.
    sqlite3_file base;
    sqlite3_file *real;
};

sqlite3_file *realOf(sqlite3_file *file) { return reinterpret_cast<FaultyFile *>(file)->real; }

// True when this call is the one that must fail.
bool fails(Operation operation)
{
    const auto at = static_cast<std::size_t>(operation);
    // Counted before the decision, so calls that are made to fail take a number too.
    const int call = ++g_plan.calls[at];
    if (g_plan.failEvery[at])
        return true;
    if (g_plan.failAt[at] != 0 && call == g_plan.failAt[at]) {
        // A numbered failure happens once; a retry of the operation reaches the real layer.
        g_plan.failAt[at] = 0;
        return true;
    }
    return false;
}

int xClose(sqlite3_file *file)
{
    sqlite3_file *real = realOf(file);
    return real->pMethods ? real->pMethods->xClose(real) : SQLITE_OK;
}

int xRead(sqlite3_file *file, void *buffer, int amount, sqlite3_int64 offset)
{
    // An injected failure returns before the real call, so the file on disk is untouched.
    if (fails(Operation::Read))
        return SQLITE_IOERR_READ;
    sqlite3_file *real = realOf(file);
    return real->pMethods->xRead(real, buffer, amount, offset);
}

int xWrite(sqlite3_file *file, const void *buffer, int amount, sqlite3_int64 offset)
{
    if (fails(Operation::Write))
        return SQLITE_IOERR_WRITE;
    sqlite3_file *real = realOf(file);
    return real->pMethods->xWrite(real, buffer, amount, offset);
}

int xTruncate(sqlite3_file *file, sqlite3_int64 size)
{
    if (fails(Operation::Truncate))
        return SQLITE_IOERR_TRUNCATE;
    sqlite3_file *real = realOf(file);
    return real->pMethods->xTruncate(real, size);
}

int xSync(sqlite3_file *file, int flags)
{
    if (fails(Operation::Sync))
        return SQLITE_IOERR_FSYNC;
    sqlite3_file *real = realOf(file);
    return real->pMethods->xSync(real, flags);
}

// The calls that are passed on unchanged.
int xFileSize(sqlite3_file *f, sqlite3_int64 *size) { return realOf(f)->pMethods->xFileSize(realOf(f), size); }
int xLock(sqlite3_file *f, int lock) { return realOf(f)->pMethods->xLock(realOf(f), lock); }
int xUnlock(sqlite3_file *f, int lock) { return realOf(f)->pMethods->xUnlock(realOf(f), lock); }
int xCheckReservedLock(sqlite3_file *f, int *out) { return realOf(f)->pMethods->xCheckReservedLock(realOf(f), out); }
int xFileControl(sqlite3_file *f, int op, void *arg) { return realOf(f)->pMethods->xFileControl(realOf(f), op, arg); }
int xSectorSize(sqlite3_file *f) { return realOf(f)->pMethods->xSectorSize(realOf(f)); }
int xDeviceCharacteristics(sqlite3_file *f) { return realOf(f)->pMethods->xDeviceCharacteristics(realOf(f)); }
int xShmMap(sqlite3_file *f, int region, int size, int extend, void volatile **out)
{
    return realOf(f)->pMethods->xShmMap(realOf(f), region, size, extend, out);
}
int xShmLock(sqlite3_file *f, int offset, int n, int flags) { return realOf(f)->pMethods->xShmLock(realOf(f), offset, n, flags); }
void xShmBarrier(sqlite3_file *f) { realOf(f)->pMethods->xShmBarrier(realOf(f)); }
int xShmUnmap(sqlite3_file *f, int deleteFlag) { return realOf(f)->pMethods->xShmUnmap(realOf(f), deleteFlag); }

// Memory-mapped reads would pass the read counter by; the engine falls back to xRead without them.
int xFetch(sqlite3_file *, sqlite3_int64, int, void **out)
{
    *out = nullptr;
    return SQLITE_OK;
}
int xUnfetch(sqlite3_file *, sqlite3_int64, void *) { return SQLITE_OK; }

// Filled by position, in the order sqlite3_io_methods declares. Version 3 tells the engine that
// the shared-memory calls and xFetch and xUnfetch are present.
const sqlite3_io_methods kMethods = {
    3,         xClose,     xRead,       xWrite,     xTruncate,  xSync,     xFileSize,
    xLock,     xUnlock,    xCheckReservedLock,      xFileControl,          xSectorSize,
    xDeviceCharacteristics, xShmMap,    xShmLock,   xShmBarrier, xShmUnmap, xFetch,
    xUnfetch,
};

int xDelete(sqlite3_vfs *, const char *name, int syncDirectory)
{
    if (fails(Operation::Delete))
        return SQLITE_IOERR_DELETE;
    return g_real->xDelete(g_real, name, syncDirectory);
}

int xOpen(sqlite3_vfs *, sqlite3_filename name, sqlite3_file *file, int flags, int *outFlags)
{
    // Noted before the open is tried, so failed opens are listed as well.
    if (flags & SQLITE_OPEN_MAIN_DB)
        g_plan.mainDatabaseOpens.push_back(flags);
    auto *faulty = reinterpret_cast<FaultyFile *>(file);
    faulty->real = reinterpret_cast<sqlite3_file *>(faulty + 1);
    // Cleared first so that an open that fails early reads as having no methods.
    faulty->real->pMethods = nullptr;
    const int rc = g_real->xOpen(g_real, name, faulty->real, flags, outFlags);
    // A failed open leaves no methods, so the engine does not close the file.
    faulty->base.pMethods = faulty->real->pMethods ? &kMethods : nullptr;
    return rc;
}

} // namespace

FaultyVfs::FaultyVfs()
{
    if (g_real)
        throw std::logic_error("one FaultyVfs at a time");
    g_real = sqlite3_vfs_find(nullptr);
    // The copy keeps the real layer's path limit, pAppData and the functions not replaced below,
    // which then receive g_faulty as their VFS.
    g_faulty = *g_real;
    g_faulty.zName = "rowsifter-faulty";
    // The engine allocates this many bytes per file; xOpen places the real file right after the
    // FaultyFile.
    g_faulty.szOsFile = static_cast<int>(sizeof(FaultyFile)) + g_real->szOsFile;
    g_faulty.xOpen = xOpen;
    g_faulty.xDelete = xDelete;
    g_faulty.pNext = nullptr;
    g_plan = {};
    sqlite3_vfs_register(&g_faulty, 1);
}

FaultyVfs::~FaultyVfs()
{
    sqlite3_vfs_unregister(&g_faulty);
    // Registering again with 1 makes the real VFS the default once more.
    sqlite3_vfs_register(g_real, 1);
    g_real = nullptr;
}

void FaultyVfs::failNth(Operation operation, int n)
{
    const auto at = static_cast<std::size_t>(operation);
    // n counts from now, with 1 the next call: after 7 writes, failNth(Write, 2) stores 9, and the
    // ninth write fails.
    g_plan.failAt[at] = g_plan.calls[at] + n;
}

void FaultyVfs::failAll(Operation operation)
{
    g_plan.failEvery[static_cast<std::size_t>(operation)] = true;
}

void FaultyVfs::clear()
{
    // Only pending failures go; the call counts and the recorded opens stay.
    g_plan.failAt = {};
    g_plan.failEvery = {};
}

int FaultyVfs::calls(Operation operation) const
{
    return g_plan.calls[static_cast<std::size_t>(operation)];
}

std::vector<int> FaultyVfs::mainDatabaseOpens() const
{
    return g_plan.mainDatabaseOpens;
}

} // namespace rowsifter::test
