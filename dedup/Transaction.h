#pragma once

#include "db/TFDConnection.h"
#include "db/TFDQuery.h"

#include <exception>

namespace rowsifter::dedup {

// Rolls back after a failure; an error of the roll-back itself is dropped, since the failure
// that made us roll back is the one to report.
inline void rollBackQuietly(db::TFDConnection &connection) noexcept
{
    try {
        connection.Rollback();
    } catch (...) {
    }
}

// Commits a transaction that only read into `query`. A failed commit is mended by rolling back,
// which first fetches the remaining rows, so the rows read stay; only when the roll-back fails
// too is the query closed and the commit's error thrown.
inline void commitReading(db::TFDConnection &connection, db::TFDQuery &query)
{
    try {
        connection.Commit();
    } catch (...) {
        const std::exception_ptr commitError = std::current_exception();
        try {
            connection.Rollback();
        } catch (...) {
            query.Close();
            std::rethrow_exception(commitError);
        }
    }
}

} // namespace rowsifter::dedup
