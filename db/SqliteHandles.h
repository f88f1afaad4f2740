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

using ConnectionHandle = std::unique_ptr<sqlite3, ConnectionCloser>;
using StatementHandle = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

} // namespace rowsifter::db
