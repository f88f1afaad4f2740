#pragma once

// Inside the data layer only: owners of the engine's handles that the wrappers keep.

#include <sqlite3.h>

#include <memory>

namespace rowsifter::db {

struct ConnectionCloser {
    void operator()(sqlite3 *handle) const noexcept { sqlite3_close_v2(handle); }
};

struct BackupFinisher {
    void operator()(sqlite3_backup *backup) const noexcept { sqlite3_backup_finish(backup); }
};

using ConnectionHandle = std::unique_ptr<sqlite3, ConnectionCloser>;
using BackupHandle = std::unique_ptr<sqlite3_backup, BackupFinisher>;

} // namespace rowsifter::db
