#include "FindDuplicates.h"

#include "StatusText.h"
#include "TickCount.h"

#include "db/DatabaseError.h"
#include "db/QuotedIdentifier.h"

#include <exception>

namespace rowsifter::dedup {

using db::quoteIdentifier;

namespace {

// The same count as the finder's rows, from the grouping alone: the sizes of the groups of
// non-NULL values that occur twice or more. Grouping and the finder's IN test compare values
// alike (the column's collation and affinity on both sides), so the two always agree, and
// this skips the second pass over the table that counting the finder itself would take.
std::string duplicateRowCountStatement(const std::string &table, const std::string &field)
{
    const std::string t = quoteIdentifier(table);
    const std::string f = t + "." + quoteIdentifier(field);
    return "SELECT coalesce(sum(n), 0) FROM (SELECT count(*) AS n FROM " + t + " WHERE " + f +
           " IS NOT NULL GROUP BY " + f + " HAVING count(*) >= 2)";
}

void rollBackQuietly(db::TFDConnection &connection) noexcept
{
    try {
        connection.Rollback();
    } catch (...) {
        // The error that made us roll back is the one to report.
    }
}

} // namespace

std::string finderStatement(const std::string &table, const std::string &field)
{
    const std::string t = quoteIdentifier(table);
    const std::string f = quoteIdentifier(field);
    // The field is qualified in the condition so that a name that is no column fails instead
    // of being read as a string literal.
    return "SELECT " + f + " FROM " + t + " tempTable WHERE tempTable." + f + " IN (SELECT " + f + " FROM " + t +
           " GROUP BY " + f + " HAVING count(*) >= 2)";
}

std::string FindDuplicates(db::TFDConnection &connection, db::TFDQuery &query, const std::string &table,
                           const std::string &field)
{
    const std::uint32_t start = GetTickCount();
    connection.StartTransaction();
    try {
        query.SQL().Text(finderStatement(table, field));
        query.SetRecordCountSQL(duplicateRowCountStatement(table, field));
        query.Open();
    } catch (...) {
        rollBackQuietly(connection);
        query.Close();
        throw;
    }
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
    const std::uint32_t end = GetTickCount();
    return statusText("重复数据:", query.RecordCount(), elapsedMs(start, end));
}

} // namespace rowsifter::dedup
