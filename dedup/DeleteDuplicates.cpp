#include "DeleteDuplicates.h"

#include "DoomedRowids.h"
#include "GroupMaximumSql.h"
#include "RowKey.h"
#include "TickCount.h"
#include "Transaction.h"

#include "db/QuotedIdentifier.h"
#include "db/Statement.h"

#include <optional>

namespace rowsifter::dedup {

namespace {

constexpr const char *kDoomedRows = "temp.rowsifter_doomed_rows";

// The usual case, a table with a row number and integer ids, goes faster than the window
// function: the engine groups the rows in one pass, the rows to delete are listed in a
// temporary table in row-number order, and the delete looks each of them up. Nullopt when
// the table needs the general statement.
std::optional<std::string> deleteByListStatement(db::TFDConnection &connection, const std::string &table,
                                                 const std::string &field, const RowKey &key)
{
    if (!key.tableFound || !key.rowNumber)
        return std::nullopt;
    sqlite3 *db = connection.Handle();
    const std::optional<std::vector<std::int64_t>> doomed = collectDoomedRowids(db, table, field, key.columns.front());
    if (!doomed)
        return std::nullopt;

    connection.ExecSQL(std::string("DROP TABLE IF EXISTS ") + kDoomedRows + "; CREATE TABLE " + kDoomedRows +
                       "(r INTEGER PRIMARY KEY)");
    db::StatementHandle insert = db::prepareSingle(db, std::string("INSERT INTO ") + kDoomedRows + " VALUES (?1)");
    for (const std::int64_t rowid : *doomed) {
        sqlite3_bind_int64(insert.get(), 1, rowid);
        db::runToCompletion(db, insert.get());
        sqlite3_reset(insert.get());
    }
    const std::string t = db::quoteIdentifier(table);
    return "DELETE FROM " + t + " WHERE " + t + "." + key.columns.front() + " IN " + kDoomedRows;
}

} // namespace

std::string DeleteDuplicates(db::TFDConnection &connection, db::TFDQuery &query, const std::string &table,
                             const std::string &field)
{
    const std::uint32_t start = GetTickCount();
    connection.StartTransaction();
    try {
        query.Close();
        const RowKey key = rowKeyOf(connection, table);
        const std::optional<std::string> listed = deleteByListStatement(connection, table, field, key);
        query.SQL().SetOneLine(listed ? *listed : deleteDuplicatesStatement(table, field, key));
        query.ExecSQL();
        if (listed)
            connection.ExecSQL(std::string("DROP TABLE ") + kDoomedRows);
        connection.Commit();
    } catch (...) {
        rollBackQuietly(connection);
        throw;
    }
    const std::uint32_t end = GetTickCount();
    return "去重完成 耗时" + std::to_string(elapsedMs(start, end)) + "毫秒";
}

} // namespace rowsifter::dedup
