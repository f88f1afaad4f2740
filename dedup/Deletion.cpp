#include "Deletion.h"

#include "DoomedRowids.h"
#include "GroupMaximumSql.h"
#include "RowKey.h"

#include "db/engine/Statement.h"

#include <algorithm>
#include <optional>

namespace rowsifter::dedup {

namespace {

constexpr const char *kDoomedRows = "temp.rowsifter_doomed_rows";
constexpr std::size_t kRowsPerChunk = 65536;

// The usual case, a table with a row number and integer keep-by values, goes faster than the
// window function: the engine groups the rows in one pass, the rows to delete are listed in a
// temporary table in row-number order, and the delete looks each of them up. Nullopt when the
// table needs the general statement.
std::optional<std::string> deleteByListStatement(db::TFDConnection &connection, const QuotedRule &rule,
                                                 const RowKey &key, std::int64_t &listed)
{
    if (!key.tableFound || !key.rowNumber)
        return std::nullopt;
    const std::optional<std::vector<std::int64_t>> doomed =
        collectDoomedRowids(connection, rule, key.columns.front());
    if (!doomed)
        return std::nullopt;

    connection.ExecSQL(std::string("DROP TABLE IF EXISTS ") + kDoomedRows + "; CREATE TABLE " + kDoomedRows +
                       "(r INTEGER PRIMARY KEY)");
    // The row numbers go in as JSON arrays of a bounded number each: one statement a chunk
    // costs far less than one a row, and memory stays bounded on the largest tables.
    db::Statement insert(connection, std::string("INSERT INTO ") + kDoomedRows + " SELECT value FROM json_each(?1)");
    std::string chunk;
    for (std::size_t at = 0; at < doomed->size(); at += kRowsPerChunk) {
        chunk.assign(1, '[');
        for (std::size_t i = at; i < std::min(doomed->size(), at + kRowsPerChunk); ++i) {
            chunk += i == at ? "" : ",";
            chunk += std::to_string((*doomed)[i]);
        }
        chunk += ']';
        insert.bindText(1, chunk);
        insert.run();
        insert.reset();
    }
    listed = static_cast<std::int64_t>(doomed->size());
    // Each row looked up counts towards the phase when someone follows the progress.
    const std::string counted =
        connection.ObservingProgress() ? std::string(" AND ") + db::TFDConnection::kProgressStepFunction + "()" : "";
    return "DELETE FROM " + rule.table + " WHERE " + qualified(rule.table, key.columns.front()) + " IN " + kDoomedRows +
           counted;
}

} // namespace

Deletion::Deletion(db::TFDConnection &connection, const QuotedRule &rule) : m_connection(connection)
{
    const RowKey key = rowKeyOf(connection, rule.table.bare());
    std::optional<std::string> listed = deleteByListStatement(connection, rule, key, m_rowsListed);
    m_listed = listed.has_value();
    m_statement = listed ? std::move(*listed) : deleteDuplicatesStatement(rule, key);
}

void Deletion::finish()
{
    if (m_listed)
        m_connection.ExecSQL(std::string("DROP TABLE ") + kDoomedRows);
    m_listed = false;
}

} // namespace rowsifter::dedup
