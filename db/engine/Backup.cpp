#include "Backup.h"

#include "Database.h"
#include "DatabaseError.h"
#include "DatabaseFile.h"
#include "EngineCodes.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <sys/stat.h>
#include <unistd.h>

namespace rowsifter::db {

namespace {

struct BackupFinisher {
    void operator()(sqlite3_backup *backup) const noexcept { sqlite3_backup_finish(backup); }
};

using ConnectionHandle = std::unique_ptr<sqlite3, ConnectionCloser>;
using BackupHandle = std::unique_ptr<sqlite3_backup, BackupFinisher>;

// The permission bits that the copy of the open database gets: those of its file, so that
// the copy is no easier to read or write than the database; the owner's alone for a database
// without a file.
mode_t copyMode(sqlite3 *source)
{
    const char *file = sqlite3_db_filename(source, "main");
    if (!file || !*file)
        return S_IRUSR | S_IWUSR;
    struct stat status {};
    if (::stat(file, &status) != 0) {
        const int error = errno;
        throw DatabaseError(SQLITE_CANTOPEN, std::string("cannot read the permissions of ") + file + ": " +
                                                 std::strerror(error));
    }
    return status.st_mode & 0666;
}

// Takes the path atomically, so that a file that appears meanwhile is never overwritten. The
// engine then opens the file as it is and never changes its permissions.
void createEmptyFile(const std::string &path, mode_t mode)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
        const int error = errno;
        if (error == EEXIST)
            throw DatabaseError(SQLITE_CANTOPEN, path + " already exists; a backup never overwrites a file");
        throw DatabaseError(SQLITE_CANTOPEN, "cannot create " + path + ": " + std::strerror(error));
    }
    ::close(fd);
}

// Pages copied a step: a few megabytes, so that a stop is heard within a moment.
constexpr int kPagesPerStep = 1024;

// The engine's word for a failed write ("disk I/O error") says nothing of why; the system's
// does ("File too large" past a file-size limit). The engine's code without its extension.
[[noreturn]] void throwCopyError(sqlite3 *target, int rc)
{
    const int systemError = sqlite3_system_errno(target);
    throw DatabaseError(rc, std::string(sqlite3_errstr(rc & 0xff)) +
                                (systemError != 0 ? std::string(" (") + std::strerror(systemError) + ")" : ""));
}

void copyInto(Database &database, sqlite3 *source, const std::string &path)
{
    sqlite3 *raw = nullptr;
    // The very file created above, whatever its name looks like to the engine.
    const int opened = sqlite3_open_v2(engineFileName(path).c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    ConnectionHandle target(raw);
    if (opened != SQLITE_OK)
        throwEngineError(raw, opened);

    BackupHandle backup(sqlite3_backup_init(target.get(), "main", source, "main"));
    if (!backup)
        throwEngineError(target.get(), sqlite3_errcode(target.get()));
    // In steps, each the engine's own, with a look for a stop in between; the source's file is
    // read-locked by the transaction around them, so the copy is of one moment.
    bool first = true;
    for (;;) {
        database.throwIfInterrupted();
        const int stepped = sqlite3_backup_step(backup.get(), kPagesPerStep);
        if (first) {
            database.beginPhase("backing up", sqlite3_backup_pagecount(backup.get()));
            first = false;
        }
        database.advancePhase(kPagesPerStep);
        if (stepped == SQLITE_DONE)
            break;
        if (stepped != SQLITE_OK) {
            // The system's error reaches the target's handle as the backup finishes.
            sqlite3_backup_finish(backup.release());
            throwCopyError(target.get(), stepped);
        }
    }
    const int finished = sqlite3_backup_finish(backup.release());
    if (finished != SQLITE_OK)
        throwEngineError(target.get(), finished);
}

} // namespace

void BackupDatabase(Database &database, const std::string &path)
{
    // Copies what is open; opening here could create an empty file where the user's was meant.
    sqlite3 *source = database.openHandle({});
    if (!source)
        throw DatabaseError(SQLITE_MISUSE, "cannot back up a database that is not open");
    if (const char *file = sqlite3_db_filename(source, "main"); file && *file)
        refuseDatabaseFileName(file, path, "cannot back up to " + path);
    createEmptyFile(path, copyMode(source));
    try {
        const bool ownTransaction = !database.inTransaction();
        if (ownTransaction) {
            database.execute("BEGIN");
            database.scalar("SELECT count(*) FROM sqlite_schema"); // the read lock, for the whole copy
        }
        try {
            copyInto(database, source, path);
        } catch (...) {
            if (ownTransaction && database.inTransaction())
                database.execute("ROLLBACK");
            throw;
        }
        if (ownTransaction)
            database.execute("COMMIT");
    } catch (...) {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        throw;
    }
}

} // namespace rowsifter::db
