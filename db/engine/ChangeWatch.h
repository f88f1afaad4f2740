#pragma once

#include "RowChangeListener.h"
#include "RowFates.h"
#include "Value.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace rowsifter::db {

class Database;

// One row of the watched table that a statement, or a trigger it fires, is about to insert,
// update or delete, as the engine reports it just before the change.
struct WatchedChange {
    enum class Kind { Insert, Update, Delete };
    Kind kind = Kind::Delete;
    int depth = 0;             // 0: the statement itself; 1 and more: the triggers it fires
    std::int64_t oldRowid = 0; // Update and Delete, in a table with row numbers
    std::int64_t newRowid = 0; // Insert and Update, in a table with row numbers
    // The values of the key columns asked for, before (Update, Delete) and after (Insert,
    // Update) the change: how the rows of a table without row number are told apart.
    std::vector<Value> oldKey;
    std::vector<Value> newKey;
};

// Reports every change of one table's rows while it lives, at every depth of triggers, through
// the engine's pre-update hook: the engine itself says which rows a write reached, whatever the
// statement's text or the schema's triggers. Changes of other tables, views (which hold no rows)
// and virtual tables are not reported; the rows of other tables that triggers and foreign-key
// actions change are counted (otherRowsChanged).
//
// `schema` is the table's database ("main", "temp" or an attached one): a table of the same name
// in another database is another table. The table's name is compared without regard to ASCII
// case. `keyColumns` are the places among the table's stored columns (ChangingRow::readableValues)
// of the columns whose values each change carries: the key of a table WITHOUT ROWID. `observe` runs inside the engine's step and must not use the database; it
// must not throw (a failure to record is kept and thrown by check()). Other listeners of the
// database (a record of the changes) hear the same rows.
class ChangeWatch : private RowChangeListener {
public:
    ChangeWatch(Database &database, std::string schema, std::string table, std::vector<int> keyColumns,
                std::function<void(const WatchedChange &)> observe);
    ~ChangeWatch();
    ChangeWatch(const ChangeWatch &) = delete;
    ChangeWatch &operator=(const ChangeWatch &) = delete;

    // Throws DatabaseError when a change could not be recorded (the engine ran out of memory
    // reading a key value, or `observe` failed): the caller cannot trust what it was told.
    void check() const;

    // The rows of tables other than the watched one (in any database) that triggers and
    // foreign-key actions inserted, updated or deleted so far, each counted once however often
    // they changed it. The engine reports no rows of virtual tables, so they are not counted.
    std::int64_t otherRowsChanged() const { return m_otherRows.changedCount(); }

private:
    void rowChanging(const ChangingRow &row) noexcept override;
    void otherTableChanging(const ChangingRow &row);

    Database &m_database;
    std::string m_schema;
    std::string m_table;
    std::vector<int> m_keyColumns;
    std::size_t m_keyReach = 0; // the stored values to read for the key
    std::function<void(const WatchedChange &)> m_observe;
    RowFates m_otherRows{/*keepRemoved=*/false};
    bool m_failed = false;
};

} // namespace rowsifter::db
