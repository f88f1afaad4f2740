#include "Undo.h"

#include "db/catalogue/TableLookup.h"
#include "db/engine/Statement.h"
#include "db/engine/Transaction.h"
#include "db/sql/AsciiCase.h"
#include "db/sql/QuotedName.h"

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

namespace rowsifter::db {

UndoConflict::UndoConflict(std::int64_t rows, const std::string &first)
    : DatabaseError(0, "cannot undo: " + std::to_string(rows) + (rows == 1 ? " row has" : " rows have") +
                           " changed since (the first: " + first + "); nothing was changed"),
      m_rows(rows)
{
}

namespace {

enum Op : std::int64_t { OpInsert = 0, OpUpdate = 1, OpDelete = 2 };

constexpr std::int64_t kProgressBatch = 1024;

// A table that the action changed, as the history describes it.
struct RecordedTable {
    struct Column {
        std::string name;
        bool generated = false;
        int key = 0;
        std::string collation;
        int position = -1; // in the rows table: o<position>, n<position>
    };

    std::int64_t number = 0;
    std::string schema;
    std::string name;
    bool withoutRowid = false;
    std::string rowNumber;
    std::vector<Column> columns;
    std::string rows; // the table of its recorded rows

    std::vector<std::size_t> restorable; // the columns that are written back: all but generated ones
    std::vector<std::size_t> key;        // the key of a table WITHOUT ROWID, in key order

    std::string qualified() const { return QuotedName(schema).sql() + "." + QuotedName(name).sql(); }
};

// Where a row is: its row number, or the values of its key.
using Identity = std::vector<Value>;

std::vector<RecordedTable> recordedTables(Database &store, std::int64_t action)
{
    std::vector<RecordedTable> tables;
    Statement touched(store, "SELECT no, schema, name, without_rowid, row_number FROM touched WHERE action = ?1 "
                             "ORDER BY no");
    touched.bindInteger(1, action);
    while (touched.step()) {
        RecordedTable table;
        table.number = touched.columnInteger(0);
        table.schema = toText(touched.column(1));
        table.name = toText(touched.column(2));
        table.withoutRowid = touched.columnInteger(3) != 0;
        table.rowNumber = toText(touched.column(4));
        table.rows = HistoryFile::rowsTableName(action, table.number);
        tables.push_back(std::move(table));
    }
    Statement columns(store, "SELECT name, generated, key, collation, position FROM touched_column "
                             "WHERE action = ?1 AND no = ?2 ORDER BY ord");
    for (RecordedTable &table : tables) {
        columns.bindInteger(1, action);
        columns.bindInteger(2, table.number);
        while (columns.step()) {
            table.columns.push_back({toText(columns.column(0)), columns.columnInteger(1) != 0,
                                     static_cast<int>(columns.columnInteger(2)), toText(columns.column(3)),
                                     static_cast<int>(columns.columnInteger(4))});
        }
        columns.reset();
        std::vector<std::pair<int, std::size_t>> keyed;
        for (std::size_t i = 0; i < table.columns.size(); ++i) {
            if (!table.columns[i].generated)
                table.restorable.push_back(i);
            if (table.withoutRowid && table.columns[i].key > 0)
                keyed.emplace_back(table.columns[i].key, i);
        }
        std::sort(keyed.begin(), keyed.end());
        for (const auto &[position, column] : keyed)
            table.key.push_back(column);
    }
    return tables;
}

// Refuses a table that cannot take its rows back as they were recorded.
void requireSameShape(Database &database, const RecordedTable &table)
{
    const std::string where = table.schema == "main" ? table.name : table.schema + "." + table.name;
    Statement type(database, "SELECT type FROM pragma_table_list WHERE name = ?1 COLLATE NOCASE AND schema = ?2");
    type.bindText(1, table.name);
    type.bindText(2, table.schema);
    if (type.step() && toText(type.column(0)) == "shadow")
        throw DatabaseError(0, "cannot undo: it changed " + where +
                                   ", a table of a virtual table's own (a full-text index), which cannot be restored "
                                   "row by row");
    const std::optional<TableFacts> facts = lookUpTable(database, table.name, table.schema);
    if (!facts || table.columns.empty())
        throw DatabaseError(0, "cannot undo: the table " + where + " that it changed is no longer there");
    bool same = facts->withoutRowid == table.withoutRowid && facts->columns.size() == table.columns.size();
    for (std::size_t i = 0; same && i < table.columns.size(); ++i) {
        same = facts->columns[i].name == table.columns[i].name &&
               facts->columns[i].generated == table.columns[i].generated &&
               facts->columns[i].keyPosition == table.columns[i].key;
    }
    if (!same)
        throw DatabaseError(0, "cannot undo: the table " + where +
                                   " has other columns than when the change was recorded");
    if (!table.withoutRowid && table.rowNumber.empty())
        throw DatabaseError(0, "cannot undo: the rows of " + where + " cannot be told apart (its columns hide rowid, "
                                                                     "_rowid_ and oid)");
}

// Orders key values as the key's columns compare them: storage classes apart, then by value,
// texts by the collations the engine has built in (any other compares as BINARY, which can only
// take two equal keys apart and so make a conflict, never hide one).
int compareValues(const Value &a, const Value &b, const std::string &collation)
{
    const auto rank = [](const Value &value) {
        return std::holds_alternative<std::monostate>(value)                                             ? 0
               : std::holds_alternative<std::int64_t>(value) || std::holds_alternative<double>(value) ? 1
               : std::holds_alternative<std::string>(value)                                            ? 2
                                                                                                        : 3;
    };
    if (rank(a) != rank(b))
        return rank(a) < rank(b) ? -1 : 1;
    if (rank(a) == 1) {
        const auto number = [](const Value &value) {
            const auto *integer = std::get_if<std::int64_t>(&value);
            return integer ? static_cast<long double>(*integer) : static_cast<long double>(std::get<double>(value));
        };
        return number(a) < number(b) ? -1 : number(b) < number(a) ? 1 : 0;
    }
    if (rank(a) == 2) {
        std::string x = std::get<std::string>(a);
        std::string y = std::get<std::string>(b);
        if (equalsIgnoringAsciiCase(collation, "NOCASE")) {
            x = asciiLower(x);
            y = asciiLower(y);
        } else if (equalsIgnoringAsciiCase(collation, "RTRIM")) {
            x.erase(x.find_last_not_of(' ') + 1);
            y.erase(y.find_last_not_of(' ') + 1);
        }
        return x.compare(y) < 0 ? -1 : x.compare(y) > 0 ? 1 : 0;
    }
    if (rank(a) == 3) {
        const auto &x = std::get<Blob>(a).bytes;
        const auto &y = std::get<Blob>(b).bytes;
        return x < y ? -1 : y < x ? 1 : 0;
    }
    return 0;
}

// What the action did to one row, first to last: the recorded row it held before (none: the
// action added it), and the recorded row it left (none: the action deleted it).
struct NetChange {
    Identity identity;
    std::optional<std::int64_t> before; // seq of the change whose old values are the row before
    std::optional<std::int64_t> after;  // seq of the change whose new values are the row left
};

class TableUndo {
public:
    TableUndo(Database &store, Database &database, const RecordedTable &table)
        : m_store(store), m_database(database), m_table(table)
    {
    }

    // Visits what the action did to each row of the table, in the order it first changed them.
    void forEachChange(const std::function<void(const NetChange &)> &visit);
    // Appends to `conflicts` a description of each row that is no longer as the action left it.
    void check(const NetChange &change, std::int64_t &conflicts, std::string &first);
    void removeLeft(const NetChange &change);
    void restore(const NetChange &change);
    std::int64_t changeCount();

private:
    std::string identityCondition(int firstParameter) const;
    void bindIdentity(Statement &statement, const Identity &identity, int firstParameter) const;
    std::string describe(const Identity &identity) const;
    Statement &recorded(bool after, std::int64_t seq);

    Database &m_store;
    Database &m_database;
    const RecordedTable &m_table;
    std::optional<Statement> m_oldValues;
    std::optional<Statement> m_newValues;
    std::optional<Statement> m_current;
    std::optional<Statement> m_remove;
    std::optional<Statement> m_insert;
};

std::int64_t TableUndo::changeCount()
{
    return std::get<std::int64_t>(m_store.scalar("SELECT count(*) FROM " + m_table.rows));
}

std::string TableUndo::identityCondition(int firstParameter) const
{
    if (!m_table.withoutRowid)
        return " WHERE " + QuotedName(m_table.rowNumber).sql() + " = ?" + std::to_string(firstParameter);
    std::string condition;
    for (std::size_t k = 0; k < m_table.key.size(); ++k) {
        condition += (k == 0 ? " WHERE " : " AND ") + QuotedName(m_table.columns[m_table.key[k]].name).sql() +
                     " = ?" + std::to_string(firstParameter + static_cast<int>(k));
    }
    return condition;
}

void TableUndo::bindIdentity(Statement &statement, const Identity &identity, int firstParameter) const
{
    for (std::size_t k = 0; k < identity.size(); ++k)
        statement.bind(firstParameter + static_cast<int>(k), identity[k]);
}

std::string TableUndo::describe(const Identity &identity) const
{
    const std::string where = m_table.schema == "main" ? m_table.name : m_table.schema + "." + m_table.name;
    if (!m_table.withoutRowid)
        return "row " + toText(identity.front()) + " of " + where;
    std::string key;
    for (const Value &value : identity)
        key += (key.empty() ? "" : ", ") + toText(value);
    return "the row of " + where + " with key (" + key + ")";
}

void TableUndo::forEachChange(const std::function<void(const NetChange &)> &visit)
{
    std::string keyColumns;
    for (const char *side : {"o", "n"}) {
        for (const std::size_t column : m_table.key)
            keyColumns += std::string(", ") + side + std::to_string(m_table.columns[column].position);
    }
    const std::size_t keys = m_table.key.size();
    const auto identityOf = [&](Statement &row, bool newSide) {
        if (!m_table.withoutRowid)
            return Identity{row.column(newSide ? 3 : 2)};
        Identity identity;
        for (std::size_t k = 0; k < keys; ++k)
            identity.push_back(row.column(static_cast<int>(4 + (newSide ? keys : 0) + k)));
        return identity;
    };
    Statement rows(m_store, "SELECT seq, op, orid, nrid" + keyColumns + " FROM " + m_table.rows + " ORDER BY seq");

    // The usual case, a de-duplication: only deletes, each of another row. Streamed.
    const bool onlyDeletes =
        std::get<std::int64_t>(m_store.scalar("SELECT count(*) FROM " + m_table.rows + " WHERE op <> " +
                                              std::to_string(OpDelete))) == 0;
    if (onlyDeletes) {
        while (rows.step())
            visit({identityOf(rows, false), rows.columnInteger(0), std::nullopt});
        return;
    }

    // Else each row's first and last change, found by sorting every change by row.
    struct Touch {
        Identity identity;
        std::int64_t seq;
        bool before; // the row was there before this change, with its old values
        bool after;  // and is there after it, with its new values
    };
    std::vector<Touch> touches;
    const auto sameRow = [&](const Identity &a, const Identity &b) {
        for (std::size_t k = 0; k < a.size(); ++k) {
            const std::string &collation = m_table.withoutRowid ? m_table.columns[m_table.key[k]].collation : "BINARY";
            if (compareValues(a[k], b[k], collation) != 0)
                return false;
        }
        return true;
    };
    while (rows.step()) {
        const std::int64_t seq = rows.columnInteger(0);
        const auto op = rows.columnInteger(1);
        if (op == OpDelete) {
            touches.push_back({identityOf(rows, false), seq, true, false});
        } else if (op == OpInsert) {
            touches.push_back({identityOf(rows, true), seq, false, true});
        } else {
            Identity before = identityOf(rows, false);
            Identity after = identityOf(rows, true);
            if (sameRow(before, after)) {
                touches.push_back({std::move(before), seq, true, true});
            } else {
                touches.push_back({std::move(before), seq, true, false});
                touches.push_back({std::move(after), seq, false, true});
            }
        }
    }
    const auto less = [&](const Touch &a, const Touch &b) {
        for (std::size_t k = 0; k < a.identity.size(); ++k) {
            const std::string &collation = m_table.withoutRowid ? m_table.columns[m_table.key[k]].collation : "BINARY";
            if (const int order = compareValues(a.identity[k], b.identity[k], collation); order != 0)
                return order < 0;
        }
        return a.seq < b.seq;
    };
    std::sort(touches.begin(), touches.end(), less);
    std::vector<NetChange> changes;
    for (std::size_t i = 0; i < touches.size();) {
        std::size_t last = i;
        while (last + 1 < touches.size() && sameRow(touches[last + 1].identity, touches[i].identity))
            ++last;
        NetChange change{touches[i].identity, std::nullopt, std::nullopt};
        if (touches[i].before)
            change.before = touches[i].seq;
        if (touches[last].after)
            change.after = touches[last].seq;
        // A row that the action added and deleted again was not there before and is not now.
        if (change.before || change.after)
            changes.push_back(std::move(change));
        i = last + 1;
    }
    std::sort(changes.begin(), changes.end(), [](const NetChange &a, const NetChange &b) {
        return std::min(a.before.value_or(INT64_MAX), a.after.value_or(INT64_MAX)) <
               std::min(b.before.value_or(INT64_MAX), b.after.value_or(INT64_MAX));
    });
    for (const NetChange &change : changes)
        visit(change);
}

Statement &TableUndo::recorded(bool after, std::int64_t seq)
{
    std::optional<Statement> &statement = after ? m_newValues : m_oldValues;
    if (!statement) {
        std::string columns;
        for (const std::size_t column : m_table.restorable)
            columns += (columns.empty() ? "" : ", ") + std::string(after ? "n" : "o") +
                       std::to_string(m_table.columns[column].position);
        statement.emplace(m_store, "SELECT " + columns + " FROM " + m_table.rows + " WHERE seq = ?1");
    }
    statement->reset();
    statement->bindInteger(1, seq);
    if (!statement->step())
        throw DatabaseError(0, "the record of changes lacks a row it lists");
    return *statement;
}

void TableUndo::check(const NetChange &change, std::int64_t &conflicts, std::string &first)
{
    if (!m_current) {
        std::string columns;
        for (const std::size_t column : m_table.restorable)
            columns += (columns.empty() ? "" : ", ") + QuotedName(m_table.columns[column].name).sql();
        m_current.emplace(m_database, "SELECT " + columns + " FROM " + m_table.qualified() + identityCondition(1));
    }
    Statement &current = *m_current;
    current.reset();
    bindIdentity(current, change.identity, 1);
    const bool present = current.step();
    std::string conflict;
    if (!change.after && present) {
        conflict = describe(change.identity) + (change.before ? " is there again" : " is there");
    } else if (change.after && !present) {
        conflict = describe(change.identity) + " was deleted";
    } else if (change.after) {
        Statement &left = recorded(true, *change.after);
        for (int i = 0; i < static_cast<int>(m_table.restorable.size()); ++i) {
            if (current.column(i) != left.column(i)) {
                conflict = describe(change.identity) + " was changed";
                break;
            }
        }
    }
    current.reset();
    if (conflict.empty())
        return;
    if (conflicts++ == 0)
        first = conflict;
}

void TableUndo::removeLeft(const NetChange &change)
{
    if (!change.after)
        return;
    if (!m_remove)
        m_remove.emplace(m_database, "DELETE FROM " + m_table.qualified() + identityCondition(1));
    m_remove->reset();
    bindIdentity(*m_remove, change.identity, 1);
    m_remove->run();
}

void TableUndo::restore(const NetChange &change)
{
    if (!change.before)
        return;
    const int offset = m_table.withoutRowid ? 0 : 1; // the row number goes first
    if (!m_insert) {
        std::string columns = m_table.withoutRowid ? "" : QuotedName(m_table.rowNumber).sql();
        std::string markers = m_table.withoutRowid ? "" : "?1";
        for (std::size_t i = 0; i < m_table.restorable.size(); ++i) {
            columns += (columns.empty() ? "" : ", ") + QuotedName(m_table.columns[m_table.restorable[i]].name).sql();
            markers += (markers.empty() ? "?" : ", ?") + std::to_string(offset + 1 + static_cast<int>(i));
        }
        m_insert.emplace(m_database, "INSERT INTO " + m_table.qualified() + " (" + columns + ") VALUES (" + markers + ")");
    }
    Statement &insert = *m_insert;
    insert.reset();
    if (!m_table.withoutRowid)
        insert.bind(1, change.identity.front());
    Statement &held = recorded(false, *change.before);
    for (int i = 0; i < static_cast<int>(m_table.restorable.size()); ++i)
        held.bindColumnTo(insert, offset + 1 + i, i);
    insert.run();
}

void stopWhenInterrupted(Database &database)
{
    if (database.interrupted())
        throw DatabaseError(9, "interrupted");
}

// The rows that break a foreign key, in the tables whose keys the action's tables take part in:
// as child or as parent. Compared before and after, so that a database that broke a key before
// can still be restored.
std::multiset<std::tuple<std::string, std::string, std::string, std::int64_t>>
foreignKeyViolations(Database &database, const std::vector<RecordedTable> &tables)
{
    std::multiset<std::tuple<std::string, std::string, std::string, std::int64_t>> violations;
    std::set<std::pair<std::string, std::string>> related;
    for (const RecordedTable &table : tables) {
        Statement tied(database, "SELECT m.name FROM " + QuotedName(table.schema).sql() + ".sqlite_schema m "
                                 "WHERE m.type = 'table' AND EXISTS (SELECT 1 FROM pragma_foreign_key_list(m.name, ?2) f "
                                 "WHERE m.name = ?1 COLLATE NOCASE OR f.\"table\" = ?1 COLLATE NOCASE)");
        tied.bindText(1, table.name);
        tied.bindText(2, table.schema);
        while (tied.step())
            related.emplace(table.schema, toText(tied.column(0)));
    }
    for (const auto &[schema, name] : related) {
        Statement check(database, "SELECT \"table\", rowid, parent, fkid FROM pragma_foreign_key_check(?1, ?2)");
        check.bindText(1, name);
        check.bindText(2, schema);
        while (check.step())
            violations.emplace(toText(check.column(0)), toText(check.column(1)), toText(check.column(2)),
                               check.columnInteger(3));
    }
    return violations;
}

// The undo runs as a plain restore of rows: no trigger fires and no foreign-key action runs.
// Both come back however it ends.
class PlainRestore {
public:
    explicit PlainRestore(Database &database) : m_database(database)
    {
        m_foreignKeys = std::get<std::int64_t>(m_database.scalar("PRAGMA foreign_keys")) != 0;
        m_database.execute("PRAGMA foreign_keys = OFF");
        m_database.enableTriggers(false);
    }
    ~PlainRestore()
    {
        try {
            m_database.enableTriggers(true);
            if (m_foreignKeys)
                m_database.execute("PRAGMA foreign_keys = ON");
        } catch (...) {
        }
    }
    PlainRestore(const PlainRestore &) = delete;
    PlainRestore &operator=(const PlainRestore &) = delete;
    bool foreignKeys() const { return m_foreignKeys; }

private:
    Database &m_database;
    bool m_foreignKeys = false;
};

UndoCounts run(HistoryFile &history, Database &database, bool write)
{
    const std::optional<ActionSummary> action = history.lastAction();
    if (!action)
        throw DatabaseError(0, "nothing to undo");
    const std::vector<RecordedTable> tables = recordedTables(history.store(), action->id);
    if (database.inTransaction())
        throw DatabaseError(0, "cannot undo while a transaction is open");
    std::optional<PlainRestore> plain;
    if (write)
        plain.emplace(database);
    Transaction transaction(database);
    for (const RecordedTable &table : tables)
        requireSameShape(database, table);

    std::vector<std::unique_ptr<TableUndo>> undos;
    std::int64_t total = 0;
    for (const RecordedTable &table : tables) {
        undos.push_back(std::make_unique<TableUndo>(history.store(), database, table));
        total += undos.back()->changeCount();
    }

    database.beginPhase("checking", total);
    UndoCounts counts;
    std::int64_t conflicts = 0;
    std::string first;
    for (std::size_t t = 0; t < tables.size(); ++t) {
        const bool own = tables[t].schema == action->schema && equalsIgnoringAsciiCase(tables[t].name, action->table);
        std::int64_t seen = 0;
        undos[t]->forEachChange([&](const NetChange &change) {
            undos[t]->check(change, conflicts, first);
            if (change.before)
                ++(own ? counts.restoredInTable : counts.restored);
            else
                ++(own ? counts.removedInTable : counts.removed);
            if (++seen % kProgressBatch == 0) {
                stopWhenInterrupted(database);
                database.advancePhase(kProgressBatch);
            }
        });
    }
    counts.restored += counts.restoredInTable;
    counts.removed += counts.removedInTable;
    if (conflicts > 0)
        throw UndoConflict(conflicts, first);
    if (!write)
        return counts;

    const auto violationsBefore = plain->foreignKeys() ? foreignKeyViolations(database, tables)
                                                       : decltype(foreignKeyViolations(database, tables)){};
    database.beginPhase("restoring", 2 * total);
    std::int64_t done = 0;
    const auto step = [&] {
        if (++done % kProgressBatch == 0) {
            stopWhenInterrupted(database);
            database.advancePhase(kProgressBatch);
        }
    };
    // Every row the action left goes first, then every row it found comes back: so no row that is
    // restored meets, even for a moment, a value of another restored row in a unique column.
    for (std::size_t t = 0; t < tables.size(); ++t) {
        transaction.ensureActive();
        undos[t]->forEachChange([&](const NetChange &change) {
            undos[t]->removeLeft(change);
            step();
        });
    }
    for (std::size_t t = 0; t < tables.size(); ++t) {
        transaction.ensureActive();
        undos[t]->forEachChange([&](const NetChange &change) {
            undos[t]->restore(change);
            step();
        });
    }
    if (plain->foreignKeys()) {
        auto violationsAfter = foreignKeyViolations(database, tables);
        for (const auto &violation : violationsBefore) {
            if (const auto found = violationsAfter.find(violation); found != violationsAfter.end())
                violationsAfter.erase(found);
        }
        if (!violationsAfter.empty()) {
            const auto &[table, row, parent, key] = *violationsAfter.begin();
            throw DatabaseError(0, "cannot undo: row " + row + " of " + table + " would refer to a row of " + parent +
                                       " that is not there (FOREIGN KEY constraint failed); nothing was changed");
        }
    }
    transaction.commit();
    undos.clear();
    try {
        history.removeAction(action->id);
    } catch (const DatabaseError &) {
        // The rows are back. A history that cannot forget the action keeps it; taking it back
        // again finds every row there already and is refused as a conflict, changing nothing.
    }
    return counts;
}

} // namespace

UndoCounts undoLastAction(HistoryFile &history, Database &database)
{
    return run(history, database, true);
}

UndoCounts planUndoOfLastAction(HistoryFile &history, Database &database)
{
    return run(history, database, false);
}

} // namespace rowsifter::db
