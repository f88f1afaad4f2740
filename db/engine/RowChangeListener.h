#pragma once

#include "Value.h"

#include <cstdint>
#include <string_view>
#include <vector>

struct sqlite3;

namespace rowsifter::db {

class Statement;

// One row that the engine is about to insert, update or delete, as its pre-update hook reports
// it: for every table of every attached database, at every depth of triggers, foreign-key
// actions included. Views and virtual tables hold no rows and are not reported; the internal
// tables of a virtual table (a full-text index's) are.
//
// Values are read by the engine's position of a column (preUpdatePositions). Valid only during
// the listener's call; reading throws DatabaseError when the engine cannot give the value.
class ChangingRow {
public:
    enum class Kind { Insert, Update, Delete };

    Kind kind() const { return m_kind; }
    std::string_view schema() const { return m_schema; }
    std::string_view table() const { return m_table; }
    // 0: the statement itself; 1 and more: the triggers and foreign-key actions it set off.
    int depth() const;
    // Row numbers before (Update, Delete) and after (Insert, Update) the change; meaningless for a
    // table WITHOUT ROWID.
    std::int64_t oldRowid() const { return m_oldRowid; }
    std::int64_t newRowid() const { return m_newRowid; }

    // The values at every position that the engine can read, before (`after` false) or after the
    // change, in position order: a position that stands for a virtual generated column gives none
    // (preUpdatePositions). On this engine some of them are not what the table holds (a field
    // that an added column's default fills, a column beside a virtual generated one): good to tell
    // rows apart with, never to keep.
    std::vector<Value> readableValues(bool after) const;
    Value oldValue(int position) const;
    Value newValue(int position) const;

private:
    friend struct RowChangeHook;
    ChangingRow(sqlite3 *db, Kind kind, const char *schema, const char *table, std::int64_t oldRowid,
                std::int64_t newRowid) noexcept
        : m_db(db), m_kind(kind), m_schema(schema), m_table(table), m_oldRowid(oldRowid), m_newRowid(newRowid)
    {
    }

    sqlite3 *m_db;
    Kind m_kind;
    std::string_view m_schema;
    std::string_view m_table;
    std::int64_t m_oldRowid;
    std::int64_t m_newRowid;
};

// Told of every row that the engine is about to change while it is registered with a database
// (Database::addRowChangeListener). Called inside the engine's step: it must not use that
// database, and must not throw (a listener keeps a failure and reports it afterwards).
class RowChangeListener {
public:
    virtual void rowChanging(const ChangingRow &row) noexcept = 0;

protected:
    ~RowChangeListener() = default;
};

// Where the engine reports the value of each column of a table whose columns (hidden ones
// included, in definition order) are virtual generated or not as `virtualGenerated` says: a
// position for ChangingRow, or -1 for a column whose value is not reported. Older engines
// (3.40 among them) number only the stored columns of a table with row numbers, so that a
// virtual generated column shifts the ones after it, and every column of a table WITHOUT
// ROWID; newer ones number every column of both. Which one this is is asked of the engine once,
// on a database of its own. The key columns of a table WITHOUT ROWID are reported as the table
// holds them; other values not always (readableValues).
std::vector<int> preUpdatePositions(const std::vector<bool> &virtualGenerated, bool withoutRowid);

} // namespace rowsifter::db
