#include "Backup.h"

#include "DatabaseError.h"
#include "EngineCodes.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <unistd.h>

namespace rowsifter::db {

namespace {

struct BackupFinisher {
    void operator()(sqlite3_backup *backup) const noexcept { sqlite3_backup_finish(backup); }
};

using ConnectionHandle = std::unique_ptr<sqlite3, ConnectionCloser>;
using BackupHandle = std::unique_ptr<sqlite3_backup, BackupFinisher>;

// Takes the path atomically, so that a file that appears meanwhile is never overwritten.
void createEmptyFile(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        const int error = errno;
        if (error == EEXIST)
            throw DatabaseError(SQLITE_CANTOPEN, path + " already exists; a backup never overwrites a file");
        throw DatabaseError(SQLITE_CANTOPEN, "cannot create " + path + ": " + std::strerror(error));
    }
    ::close(fd);
}

void copyInto(sqlite3 *source, const std::string &path)
{
    sqlite3 *raw = nullptr;
    const int opened = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    ConnectionHandle target(raw);
    if (opened != SQLITE_OK)
        throwEngineError(raw, opened);

    BackupHandle backup(sqlite3_backup_init(target.get(), "main", source, "main"));
    if (!backup)
        throwEngineError(target.get(), sqlite3_errcode(target.get()));
    // All pages in one step: the source stays read-locked for the whole copy.
    const int stepped = sqlite3_backup_step(backup.get(), -1);
    const int finished = sqlite3_backup_finish(backup.release());
    if (stepped != SQLITE_DONE)
        throw DatabaseError(stepped, sqlite3_errstr(stepped));
    if (finished != SQLITE_OK)
        throwEngineError(target.get(), finished);
}

} // namespace

void BackupDatabase(TFDConnection &connection, const std::string &path)
{
    // Copies what is open; opening here could create an empty file where the user's was meant.
    sqlite3 *source = connection.OpenHandle({});
    if (!source)
        throw DatabaseError(SQLITE_MISUSE, "cannot back up a database that is not open");
    createEmptyFile(path);
    try {
        copyInto(source, path);
    } catch (...) {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        throw;
    }
}

} // namespace rowsifter::db
