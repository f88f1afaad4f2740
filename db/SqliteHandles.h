#pragma once

#include <sqlite3.h>

#include <memory>

namespace rowsifter::db {

struct ConnectionCloser {
    void operator()(sqlite3 *handle) const noexcept { sqlite3_close_v2(handle); }
};

struct StatementFinalizer {
    void operator()(sqlite3_stmt *statement) const noexcept { sqlite3_finalize(statement); }
};

struct BackupFinisher {
    void operator()(sqlite3_backup *backup) const noexcept { sqlite3_backup_finish(backup); }
};

using ConnectionHandle = std::unique_ptr<sqlite3, ConnectionCloser>;
using StatementHandle = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;
using BackupHandle = std::unique_ptr<sqlite3_backup, BackupFinisher>;

} // namespace rowsifter::db
