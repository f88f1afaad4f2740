#include "ChangeWatch.h"

#include "Database.h"
#include "DatabaseError.h"
#include "EngineCodes.h"

#include "db/sql/AsciiCase.h"

#include <sqlite3.h>

namespace rowsifter::db {

ChangeWatch::ChangeWatch(Database &database, std::string schema, std::string table, std::vector<int> keyColumns,
                         std::function<void(const WatchedChange &)> observe)
    : m_database(database), m_schema(std::move(schema)), m_table(std::move(table)),
      m_keyColumns(std::move(keyColumns)), m_observe(std::move(observe))
{
    m_database.addRowChangeListener(*this);
}

ChangeWatch::~ChangeWatch()
{
    m_database.removeRowChangeListener(*this);
}

void ChangeWatch::rowChanging(const ChangingRow &row) noexcept
{
    if (row.schema() != m_schema || !equalsIgnoringAsciiCase(row.table(), m_table))
        return;
    try {
        using Kind = ChangingRow::Kind;
        WatchedChange change;
        change.depth = row.depth();
        change.kind = row.kind() == Kind::Insert   ? WatchedChange::Kind::Insert
                      : row.kind() == Kind::Delete ? WatchedChange::Kind::Delete
                                                   : WatchedChange::Kind::Update;
        if (row.kind() != Kind::Insert) {
            change.oldRowid = row.oldRowid();
            for (const int column : m_keyColumns)
                change.oldKey.push_back(row.oldValue(column));
        }
        if (row.kind() != Kind::Delete) {
            change.newRowid = row.newRowid();
            for (const int column : m_keyColumns)
                change.newKey.push_back(row.newValue(column));
        }
        m_observe(change);
    } catch (...) {
        m_failed = true;
    }
}

void ChangeWatch::check() const
{
    if (m_failed)
        throw DatabaseError(SQLITE_NOMEM, "the rows that the statement changed could not all be recorded");
}

} // namespace rowsifter::db
