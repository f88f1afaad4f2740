/*
 * Listens to the database from construction to destruction and sorts each row reported by the
 * hook: one of the watched table becomes a WatchedChange for the observer, one of another table
 * may go into the record of other rows. This runs inside the engine's step, so a failure there
 * only sets a flag, which check() turns into an exception once the caller is back outside. The
 * flag is never cleared: one failure marks the whole life of the watch.
 */
#include "ChangeWatch.h"

#include "Database.h"
#include "DatabaseError.h"
#include "EngineCodes.h"

#include "db/sql/AsciiCase.h"

#include <sqlite3.h>

#include <algorithm>

namespace rowsifter::db {

ChangeWatch::ChangeWatch(Database &database, std::string schema, std::string table, std::vector<int> keyColumns,
                         std::function<void(const WatchedChange &)> observe)
    : m_database(database), m_schema(std::move(schema)), m_table(std::move(table)),
      m_keyColumns(std::move(keyColumns)), m_observe(std::move(observe))
{
    // One more than the highest key column: columns 0 and 3 give 4, so four stored values are
    // asked for. Without key columns it stays 0.
    for (const int column : m_keyColumns)
        m_keyReach = std::max(m_keyReach, static_cast<std::size_t>(column) + 1);
    m_database.addRowChangeListener(*this);
}

ChangeWatch::~ChangeWatch()
{
    m_database.removeRowChangeListener(*this);
}

void ChangeWatch::rowChanging(const ChangingRow &row) noexcept
{
    try {
        if (row.schema() != m_schema || !equalsIgnoringAsciiCase(row.table(), m_table)) {
            // At depth 0 the statement itself writes the other table, which is no side effect to
            // count.
            if (row.depth() > 0)
                otherTableChanging(row);
            return;
        }
        using Kind = ChangingRow::Kind;
        WatchedChange change;
        change.depth = row.depth();
        change.kind = row.kind() == Kind::Insert   ? WatchedChange::Kind::Insert
                      : row.kind() == Kind::Delete ? WatchedChange::Kind::Delete
                                                   : WatchedChange::Kind::Update;
        const auto keyOf = [&](bool after) {
            std::vector<Value> key;
            if (m_keyColumns.empty())
                return key;
            const std::vector<Value> stored = row.readableValues(after, m_keyReach);
            for (const int column : m_keyColumns) {
                // Thrown before the observer is called, so a change with an incomplete key is
                // never handed over.
                if (static_cast<std::size_t>(column) >= stored.size())
                    throw DatabaseError(0, "the engine did not report a key of the changed row");
                key.push_back(stored[static_cast<std::size_t>(column)]);
            }
            return key;
        };
        // An Update passes this test and the next and carries both sides; an Insert keeps old row
        // number 0 and an empty old key.
        if (row.kind() != Kind::Insert) {
            change.oldRowid = row.oldRowid();
            change.oldKey = keyOf(false);
        }
        if (row.kind() != Kind::Delete) {
            change.newRowid = row.newRowid();
            change.newKey = keyOf(true);
        }
        m_observe(change);
    } catch (...) {
        // An exception leaving this noexcept function would end the program.
        m_failed = true;
    }
}

// A row of another table by its table and row number; by all its values where the row number
// says nothing (0, as for every row of a table WITHOUT ROWID, whose key is among them).
void ChangeWatch::otherTableChanging(const ChangingRow &row)
{
    const auto identity = [&](std::int64_t rowid, bool after) {
        RowFates::Identity identity{std::string(row.schema()), std::string(row.table()), rowid};
        if (rowid == 0) {
            for (Value &value : row.readableValues(after))
                identity.push_back(std::move(value));
        }
        return identity;
    };
    switch (row.kind()) {
    case ChangingRow::Kind::Insert:
        m_otherRows.inserted(identity(row.newRowid(), true));
        break;
    case ChangingRow::Kind::Delete:
        m_otherRows.deleted(identity(row.oldRowid(), false));
        break;
    case ChangingRow::Kind::Update:
        // An update can alter the row number or the key, so the row is named both as it was and as
        // it will be.
        m_otherRows.updated(identity(row.oldRowid(), false), identity(row.newRowid(), true));
        break;
    }
}

void ChangeWatch::check() const
{
    if (m_failed)
        throw DatabaseError(SQLITE_NOMEM, "the rows that the statement changed could not all be recorded");
}

} // namespace rowsifter::db
