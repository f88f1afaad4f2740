#pragma once

#include "Value.h"

#include <cstddef>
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
// Valid only during the listener's call; reading throws DatabaseError when the engine cannot
// give a value.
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

    // The values of the stored columns (all but virtual generated ones), in definition order,
    // before (`after` false) or after the change; only the first `count` when given. The engine
    // numbers its positions by column for some changes and by stored column for others (3.40:
    // the new values of an update), and leaves out virtual generated columns either way, so the
    // values it can read are these, in this order. On this engine some of them are not what the
    // table holds (a field that an added column's default fills, the columns of a table with row
    // numbers beside a virtual generated one): the key of a table WITHOUT ROWID is sound, and
    // they tell rows apart; they are never kept.
    std::vector<Value> readableValues(bool after, std::size_t count = SIZE_MAX) const;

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

} // namespace rowsifter::db
