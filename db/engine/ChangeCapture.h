#pragma once

#include "RowChangeListener.h"
#include "Statement.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

struct sqlite3_context;
struct sqlite3_value;

namespace rowsifter::db {

class Database;

// A table whose changes are captured: its columns whose values a change carries, the stored
// ones (generated columns are computed from them), in definition order.
struct CapturedTable {
    std::string schema;
    std::string name;
    bool withoutRowid = false;
    std::vector<std::string> columns;
};

// One row that a statement, or a trigger or foreign-key action that it set off, inserted, updated
// or deleted, with every stored value before and after exactly as a SELECT of the row reads
// them. The views are valid during the receiver's call only.
struct CapturedChange {
    const CapturedTable &table;
    ChangingRow::Kind kind;
    int depth;                          // as ChangingRow::depth
    std::int64_t oldRowid;              // Update and Delete; meaningless WITHOUT ROWID
    std::int64_t newRowid;              // Insert and Update; meaningless WITHOUT ROWID
    std::span<const ColumnView> before; // empty for an Insert; one value per CapturedTable::columns
    std::span<const ColumnView> after;  // empty for a Delete
};

// Told of each captured change, in the order the engine made them. Called inside the engine's
// step: it must not use the captured database. A failure it throws makes the running statement
// fail with its message.
class ChangeReceiver {
public:
    virtual void changeCaptured(const CapturedChange &change) = 0;

protected:
    ~ChangeReceiver() = default;
};

// Follows every row that the engine inserts, updates or deletes while it lives, in a table and
// in every table that a change of it can change in turn (ReachableTables.h; the program's own
// work tables, temp.rowsifter_*, left out), and hands each to a receiver with its values as the
// table holds them. A row of any other table that changes meanwhile is not captured exactly.
//
// On this engine (3.40) the pre-update hook names the changing row soundly (table, row number,
// depth, and the order of the changes) but not always its values: a field that a column added
// with a default fills is reported NULL, and a virtual generated column makes it report the
// wrong columns (RowChangeListener.h). So the values come from where the engine computes them
// right, as SQLite's own undo/redo technique takes them: OLD.* and NEW.* of temporary AFTER
// triggers on every table, which call a function of the connection. The two are paired: the
// triggers of a row fire after those of every row that its foreign-key actions changed and
// before those of the rows its other triggers change, so a trigger's row is the latest reported
// row of its table and kind that is not paired yet.
//
// What cannot be captured exactly is kept (inexact()): a row of a table that holds
// no triggers (an internal table of a virtual table, a table no trigger or key leads to), a row
// that no trigger reports (one that a REPLACE conflict deleted). From then on nothing more is
// handed over.
//
// The triggers are made in the connection's temporary database, inside the caller's transaction
// or savepoint, and dropped by finish(); a roll-back drops them too. Statements that the
// connection had prepared are prepared again. Use on the thread that uses the database;
// `database` and `receiver` must outlive this object.
class ChangeCapture : private RowChangeListener {
public:
    // The capture of the changes that start in `table` of `schema`. Throws DatabaseError when the
    // catalogue cannot be read or a trigger cannot be made.
    ChangeCapture(Database &database, ChangeReceiver &receiver, const std::string &schema, const std::string &table);
    ~ChangeCapture();
    ChangeCapture(const ChangeCapture &) = delete;
    ChangeCapture &operator=(const ChangeCapture &) = delete;

    // Stops capturing and drops the triggers, before the caller's transaction ends. Throws
    // DatabaseError when they cannot be dropped: the transaction must then roll back.
    void finish();

    // The first change that could not be captured exactly, if any: a row of `table` in `schema`
    // that changed where no trigger can report it (an internal table of a virtual table), or
    // that changed without firing its triggers (a row that a REPLACE conflict deleted).
    struct Inexact {
        enum class Cause { NoTriggers, NotReported };
        Cause cause;
        std::string schema;
        std::string table;
    };
    const std::optional<Inexact> &inexact() const { return m_inexact; }

    // The rows that the engine reported changed, table by table in the order each first changed,
    // counted by kind (ChangingRow::Kind), whether or not they were captured exactly.
    struct Reported {
        std::string schema;
        std::string table;
        std::int64_t byKind[3] = {0, 0, 0};
    };
    const std::vector<Reported> &reported() const { return m_reported; }

    // Called by the connection's capture function, from the triggers.
    void rowCaptured(sqlite3_context *context, int count, sqlite3_value **arguments) noexcept;

private:
    struct Table;
    struct Pending;

    void rowChanging(const ChangingRow &row) noexcept override;
    void count(const ChangingRow &row, const Table *table);
    void createTriggers(const std::string &schema, const std::string &table);
    void dropTriggers();
    void deliver(const Table &table, ChangingRow::Kind kind, std::int64_t oldRowid, std::int64_t newRowid);
    void giveUp(Inexact::Cause cause, const std::string &schema, const std::string &table);
    void stop() noexcept;

    Database &m_database;
    ChangeReceiver &m_receiver;
    std::vector<std::unique_ptr<Table>> m_tables;
    std::unordered_map<std::string, const Table *> m_byName; // by schema and name
    const Table *m_lastTable = nullptr;
    std::vector<Pending> m_pending; // rows the hook reported whose triggers have not come yet
    // The values of the row whose triggers are calling, gathered over their calls.
    std::string m_bytes;
    std::vector<ColumnView> m_values;
    std::vector<std::size_t> m_offsets;
    int m_nextChunk = 0;
    std::optional<Inexact> m_inexact;
    std::vector<Reported> m_reported;
    std::unordered_map<std::string, std::size_t> m_reportedOther; // tables that hold no triggers
    bool m_capturing = false;
    bool m_triggersMade = false;
};

} // namespace rowsifter::db
