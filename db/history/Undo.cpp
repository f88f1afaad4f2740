#include "Undo.h"

#include "MessageNames.h"

#include "db/catalogue/TableLookup.h"
#include "db/engine/DatabaseFile.h"
#include "db/engine/Statement.h"
#include "db/engine/Transaction.h"
#include "db/engine/ValueComparison.h"
#include "db/sql/AsciiCase.h"
#include "db/sql/MessageText.h"
#include "db/sql/QuotedName.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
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

constexpr std::int64_t kProgressBatch = 1024;

// Where a row is: its row number, or the values of its key.
using Identity = std::vector<Value>;

std::string qualifiedName(const RecordedTable &table)
{
    return QuotedName(table.schema).sql() + "." + QuotedName(table.name).sql();
}

// Refuses a table that cannot take its rows back as they were recorded: gone, or defined
// otherwise (its CREATE TABLE text differs: a column's type, collation, default, constraint or
// generated expression, the key, a conflict clause, WITHOUT ROWID). Indexes and triggers made
// since are no part of it: the engine checks the unique ones, and triggers stay off.
void requireSameDefinition(Database &database, const RecordedTable &table)
{
    const std::string where = messageTableName(table.schema, table.name);
    Statement definition(database, "SELECT sql FROM " + QuotedName(table.schema).sql() +
                                       ".sqlite_schema WHERE type = 'table' AND name = ?1");
    definition.bindText(1, table.name);
    if (!definition.step())
        throw DatabaseError(0, "cannot undo: the table " + where + " that it changed is no longer there; nothing was "
                                                                  "changed");
    if (toText(definition.column(0)) != table.definition)
        throw DatabaseError(0, "cannot undo: the table " + where +
                                   " is not defined as it was when the change was recorded (its CREATE TABLE text "
                                   "differs); nothing was changed");
    if (!table.withoutRowid && table.rowNumber.empty())
        throw DatabaseError(0, "cannot undo: the rows of " + where + " cannot be told apart (its columns hide rowid, "
                                                                     "_rowid_ and oid); nothing was changed");
}

// What the action did to one row, first to last: the recorded change whose old values are the
// row before it (none: the action added it), and the one whose new values are the row it left
// (none: the action deleted it).
struct NetChange {
    Identity identity;
    std::optional<std::int64_t> before;
    std::optional<std::int64_t> after;
    // The change itself, where it is the only one of its row (a de-duplication's delete), while
    // it is visited: its values need no look-up.
    const RecordedChange *only = nullptr;
};

// The current row's values against recorded ones, as the engine compares them: 7 and 7.0 alike,
// a text and its collation's equal not.
bool holdsValues(const Statement &row, std::span<const Value> values)
{
    if (static_cast<std::size_t>(row.columnCount()) != values.size())
        return false;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (compareValues(row.columnView(static_cast<int>(i)), viewOf(values[i])) != 0)
            return false;
    }
    return true;
}

class TableUndo {
public:
    TableUndo(HistoryFile &history, std::int64_t action, Database &database, const RecordedTable &table)
        : m_history(history), m_action(action), m_database(database), m_table(table), m_stored(table.stored()),
          m_key(table.storedKey())
    {
    }

    std::int64_t changeCount() { return m_history.changeCount(m_action, m_table.number); }
    // Visits what the action did to each row of the table, in the order it first changed them.
    void forEachChange(const std::function<void(const NetChange &)> &visit);
    // Counts a row that is no longer as the action left it, naming the first.
    void check(const NetChange &change, std::int64_t &conflicts, std::string &first);
    // Counts each row that the action kept for a restored row and that is gone or changed.
    void checkAnchors(std::int64_t &conflicts, std::string &first);
    void removeLeft(const NetChange &change);
    void restore(const NetChange &change);

private:
    std::string identityCondition() const;
    void bindIdentity(Statement &statement, std::span<const Value> identity) const;
    std::string describe(std::span<const Value> identity) const;
    bool onlyDeletes();
    Collation keyCollation(std::size_t k) const;
    bool sameRow(const Identity &a, const Identity &b) const;
    Identity identityOf(const RecordedChange &change, bool after) const;
    // Runs a write that must change exactly one row.
    void writeOne(Statement &write, const Identity &identity);

    HistoryFile &m_history;
    std::int64_t m_action;
    Database &m_database;
    const RecordedTable &m_table;
    std::vector<std::size_t> m_stored; // the columns whose values the record holds
    std::vector<std::size_t> m_key;    // WITHOUT ROWID: the key, as indexes into the stored values
    std::optional<bool> m_onlyDeletes;
    std::optional<Statement> m_current;
    std::optional<Statement> m_remove;
    std::optional<Statement> m_insert;
};

bool TableUndo::onlyDeletes()
{
    if (!m_onlyDeletes)
        m_onlyDeletes = m_history.onlyDeletes(m_action, m_table.number);
    return *m_onlyDeletes;
}

std::string TableUndo::identityCondition() const
{
    if (!m_table.withoutRowid)
        return " WHERE " + QuotedName(m_table.rowNumber).sql() + " = ?1";
    std::string condition;
    for (std::size_t k = 0; k < m_key.size(); ++k) {
        condition += (k == 0 ? " WHERE " : " AND ") + QuotedName(m_table.columns[m_stored[m_key[k]]].name).sql() +
                     " = ?" + std::to_string(k + 1);
    }
    return condition;
}

void TableUndo::bindIdentity(Statement &statement, std::span<const Value> identity) const
{
    for (std::size_t k = 0; k < identity.size(); ++k)
        statement.bind(static_cast<int>(k + 1), identity[k]);
}

std::string TableUndo::describe(std::span<const Value> identity) const
{
    const std::string where = messageTableName(m_table.schema, m_table.name);
    if (!m_table.withoutRowid)
        return "row " + messageText(toText(identity.front())) + " of " + where;
    return "the row of " + where + " with key " + messageKey({identity.begin(), identity.end()});
}

Collation TableUndo::keyCollation(std::size_t k) const
{
    if (!m_table.withoutRowid)
        return Collation::Binary;
    // Any collation but the built-in ones compares as BINARY here, which can only take two
    // equal keys apart and so make a conflict, never hide one.
    return builtInCollation(m_table.columns[m_stored[m_key[k]]].collation).value_or(Collation::Binary);
}

bool TableUndo::sameRow(const Identity &a, const Identity &b) const
{
    for (std::size_t k = 0; k < a.size(); ++k) {
        if (compareValues(a[k], b[k], keyCollation(k)) != 0)
            return false;
    }
    return true;
}

Identity TableUndo::identityOf(const RecordedChange &change, bool after) const
{
    if (!m_table.withoutRowid)
        return Identity{after ? change.newRowid() : change.oldRowid()};
    const std::vector<Value> values = after ? change.after() : change.before();
    Identity identity;
    for (const std::size_t k : m_key) {
        if (k >= values.size())
            throw DatabaseError(0, "the record of changes is damaged: a row lacks its key");
        identity.push_back(values[k]);
    }
    return identity;
}

void TableUndo::forEachChange(const std::function<void(const NetChange &)> &visit)
{
    // The usual case, a de-duplication: only deletes, each of another row. Streamed.
    if (onlyDeletes()) {
        m_history.forEachChange(m_action, m_table.number, [&](const RecordedChange &change) {
            visit({identityOf(change, false), change.seq(), std::nullopt, &change});
        });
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
    m_history.forEachChange(m_action, m_table.number, [&](const RecordedChange &change) {
        const std::int64_t seq = change.seq();
        switch (change.op()) {
        case RowOp::Delete:
            touches.push_back({identityOf(change, false), seq, true, false});
            break;
        case RowOp::Insert:
            touches.push_back({identityOf(change, true), seq, false, true});
            break;
        case RowOp::Update: {
            Identity before = identityOf(change, false);
            Identity after = identityOf(change, true);
            if (sameRow(before, after)) {
                touches.push_back({std::move(before), seq, true, true});
            } else {
                touches.push_back({std::move(before), seq, true, false});
                touches.push_back({std::move(after), seq, false, true});
            }
            break;
        }
        }
    });
    std::sort(touches.begin(), touches.end(), [&](const Touch &a, const Touch &b) {
        for (std::size_t k = 0; k < a.identity.size(); ++k) {
            if (const int order = compareValues(a.identity[k], b.identity[k], keyCollation(k)); order != 0)
                return order < 0;
        }
        return a.seq < b.seq;
    });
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

void TableUndo::check(const NetChange &change, std::int64_t &conflicts, std::string &first)
{
    if (!m_current) {
        std::string columns;
        for (const std::size_t column : m_stored)
            columns += (columns.empty() ? "" : ", ") + QuotedName(m_table.columns[column].name).sql();
        m_current.emplace(m_database, "SELECT " + columns + " FROM " + qualifiedName(m_table) + identityCondition());
    }
    Statement &current = *m_current;
    current.reset();
    bindIdentity(current, change.identity);
    const bool present = current.step();
    std::string conflict;
    if (!change.after && present) {
        conflict = describe(change.identity) + (change.before ? " is there again" : " is there");
    } else if (change.after && !present) {
        conflict = describe(change.identity) + " was deleted";
    } else if (change.after && !holdsValues(current, m_history.valuesOf(m_action, m_table.number, *change.after, true))) {
        conflict = describe(change.identity) + " was changed";
    }
    current.reset();
    if (conflict.empty())
        return;
    if (conflicts++ == 0)
        first = conflict;
}

void TableUndo::checkAnchors(std::int64_t &conflicts, std::string &first)
{
    const std::vector<std::string> fields = m_history.anchorFields(m_action);
    if (fields.empty())
        return;
    std::string columns;
    std::string named;
    for (const std::string &field : fields) {
        columns += (columns.empty() ? "" : ", ") + QuotedName(field).sql();
        named += (named.empty() ? "" : ", ") + messageText(field);
    }
    Statement kept(m_database, "SELECT " + columns + " FROM " + qualifiedName(m_table) + identityCondition());
    m_history.forEachAnchor(m_action, [&](std::span<const Value> identity, std::span<const Value> values) {
        kept.reset();
        bindIdentity(kept, identity);
        std::string conflict;
        if (!kept.step())
            conflict = describe(identity) + ", which the de-duplication kept, is gone";
        else if (!holdsValues(kept, values))
            conflict = describe(identity) + ", which the de-duplication kept, holds other values in " + named;
        if (!conflict.empty() && conflicts++ == 0)
            first = conflict;
    });
}

void TableUndo::writeOne(Statement &write, const Identity &identity)
{
    write.run();
    if (const std::int64_t changed = m_database.changes(); changed != 1)
        throw DatabaseError(0, "cannot undo: the write for " + describe(identity) + " changed " +
                                   std::to_string(changed) + (changed == 1 ? " row" : " rows") +
                                   " instead of 1; nothing was changed");
}

void TableUndo::removeLeft(const NetChange &change)
{
    if (!change.after)
        return;
    if (!m_remove)
        m_remove.emplace(m_database, "DELETE FROM " + qualifiedName(m_table) + identityCondition());
    m_remove->reset();
    bindIdentity(*m_remove, change.identity);
    writeOne(*m_remove, change.identity);
}

void TableUndo::restore(const NetChange &change)
{
    if (!change.before)
        return;
    const int offset = m_table.withoutRowid ? 0 : 1; // the row number goes first
    if (!m_insert) {
        std::string columns = m_table.withoutRowid ? "" : QuotedName(m_table.rowNumber).sql();
        std::string markers = m_table.withoutRowid ? "" : "?1";
        for (std::size_t i = 0; i < m_stored.size(); ++i) {
            columns += (columns.empty() ? "" : ", ") + QuotedName(m_table.columns[m_stored[i]].name).sql();
            markers += (markers.empty() ? "?" : ", ?") + std::to_string(offset + 1 + static_cast<int>(i));
        }
        // OR ABORT: the table's own ON CONFLICT clause must not replace or skip a row instead.
        m_insert.emplace(m_database, "INSERT OR ABORT INTO " + qualifiedName(m_table) + " (" + columns + ") VALUES (" +
                                         markers + ")");
    }
    Statement &insert = *m_insert;
    insert.reset();
    if (!m_table.withoutRowid)
        insert.bind(1, change.identity.front());
    const std::vector<Value> held =
        change.only ? change.only->before() : m_history.valuesOf(m_action, m_table.number, *change.before, false);
    if (held.size() != m_stored.size())
        throw DatabaseError(0, "the record of changes is damaged: a row has other columns than its table");
    for (std::size_t i = 0; i < held.size(); ++i)
        insert.bind(offset + 1 + static_cast<int>(i), held[i]);
    writeOne(insert, change.identity);
}

// The rows that break a foreign key, in the tables whose keys the action's tables take part in:
// as child or as parent. Compared before and after, so that a database that broke a key before
// can still be restored.
using Violations = std::multiset<std::tuple<std::string, std::string, std::string, std::int64_t>>;

Violations foreignKeyViolations(Database &database, const std::vector<RecordedTable> &tables)
{
    Violations violations;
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

// The database's file must be the one the action changed, unless the caller accepts another.
void requireRecordedFile(Database &database, const ActionSummary &action, OtherFile otherFile)
{
    if (otherFile == OtherFile::Accept)
        return;
    database.open();
    const std::string path = database.fileName();
    const FileIdentity recorded{action.file.device, action.file.inode};
    if (identityOfFile(path).value_or(FileIdentity{}) == recorded)
        return;
    const auto named = [](const std::string &file) { return file.empty() ? std::string("(in memory)") : messageText(file); };
    throw DatabaseError(0, "cannot undo: the change was recorded on " + named(action.file.path) + ", and " +
                               named(path) + " is another file; nothing was changed");
}

UndoCounts run(HistoryFile &history, Database &database, OtherFile otherFile, bool write)
{
    const std::optional<ActionSummary> action = history.lastAction();
    if (!action)
        throw DatabaseError(0, "nothing to undo");
    if (!action->inexact.empty())
        throw DatabaseError(0, "cannot undo: " + action->inexact + "; nothing was changed");
    if (database.inTransaction())
        throw DatabaseError(0, "cannot undo while a transaction is open");
    requireRecordedFile(database, *action, otherFile);
    const std::vector<RecordedTable> tables = history.tablesOf(action->id);

    // The record forgets the action in the same breath as the rows come back: it must be
    // writable before anything is restored.
    Transaction forgetting(history.store());
    history.prepareRemoval(action->id);
    PlainRestore plain(database);
    Transaction transaction(database);
    for (const RecordedTable &table : tables)
        requireSameDefinition(database, table);

    std::vector<std::unique_ptr<TableUndo>> undos;
    std::int64_t total = 0;
    for (const RecordedTable &table : tables) {
        undos.push_back(std::make_unique<TableUndo>(history, action->id, database, table));
        total += undos.back()->changeCount();
    }

    database.beginPhase("checking", total);
    UndoCounts counts;
    std::int64_t conflicts = 0;
    std::string first;
    for (std::size_t t = 0; t < tables.size(); ++t) {
        const bool own = tables[t].schema == action->schema && equalsIgnoringAsciiCase(tables[t].name, action->table);
        if (own)
            undos[t]->checkAnchors(conflicts, first);
        std::int64_t seen = 0;
        undos[t]->forEachChange([&](const NetChange &change) {
            undos[t]->check(change, conflicts, first);
            if (change.before)
                ++(own ? counts.restoredInTable : counts.restored);
            else
                ++(own ? counts.removedInTable : counts.removed);
            if (++seen % kProgressBatch == 0) {
                database.throwIfInterrupted();
                database.advancePhase(kProgressBatch);
            }
        });
    }
    counts.restored += counts.restoredInTable;
    counts.removed += counts.removedInTable;
    if (conflicts > 0)
        throw UndoConflict(conflicts, first);

    const Violations violationsBefore = plain.foreignKeys() ? foreignKeyViolations(database, tables) : Violations{};
    database.beginPhase("restoring", 2 * total);
    std::int64_t done = 0;
    const auto step = [&] {
        if (++done % kProgressBatch == 0) {
            database.throwIfInterrupted();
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
    if (plain.foreignKeys()) {
        Violations violationsAfter = foreignKeyViolations(database, tables);
        for (const auto &violation : violationsBefore) {
            if (const auto found = violationsAfter.find(violation); found != violationsAfter.end())
                violationsAfter.erase(found);
        }
        if (!violationsAfter.empty()) {
            const auto &[table, row, parent, key] = *violationsAfter.begin();
            throw DatabaseError(0, "cannot undo: row " + row + " of " + messageTableName(action->schema, table) +
                                       " would refer to a row of " + messageTableName(action->schema, parent) +
                                       " that is not there (FOREIGN KEY constraint failed); nothing was changed");
        }
    }
    undos.clear();
    history.removeAction(action->id);
    if (!write) {
        transaction.rollback();
        forgetting.rollback();
        return counts;
    }
    transaction.commit();
    try {
        forgetting.commit();
    } catch (const DatabaseError &error) {
        throw DatabaseError(error.code(), std::string("the rows are back, but the record of changes could not forget "
                                                      "the action (") +
                                              error.what() + "): do not take it back again");
    }
    return counts;
}

} // namespace

UndoCounts undoLastAction(HistoryFile &history, Database &database, OtherFile otherFile)
{
    return run(history, database, otherFile, true);
}

UndoCounts planUndoOfLastAction(HistoryFile &history, Database &database, OtherFile otherFile)
{
    return run(history, database, otherFile, false);
}

} // namespace rowsifter::db
