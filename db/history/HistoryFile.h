#pragma once

#include "db/engine/Database.h"
#include "db/engine/Statement.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <tuple>
#include <string>
#include <utility>
#include <vector>

namespace rowsifter::db {

// What an action of the history did to the database.
enum class ActionKind { Deduplication, RowEdit, RowInsert, RowDelete };

// The word that a history file keeps for a kind of action.
std::string actionKindWord(ActionKind kind);

// The database file that an action changed: the path the engine opened, and the file's device
// and node, which tell it from any other file however it is named later.
struct SourceFile {
    std::string path;
    std::int64_t device = 0;
    std::int64_t inode = 0;

    bool sameFileAs(const SourceFile &other) const { return device == other.device && inode == other.inode; }
};

// One recorded action: which command, on which table of which file, and how many rows of that
// table and of other tables (through triggers and foreign-key actions) it changed.
struct ActionSummary {
    std::int64_t id = 0;
    ActionKind kind = ActionKind::Deduplication;
    std::string schema;
    std::string table;
    std::int64_t deleted = 0;  // rows of the table deleted
    std::int64_t inserted = 0; // rows of the table inserted
    std::int64_t updated = 0;  // rows of the table updated
    std::int64_t others = 0;   // rows of other tables inserted, updated or deleted
    SourceFile file;
    // Why the action cannot be taken back (a change that could not be recorded exactly); empty
    // when it can. Such an action holds no rows: it only stands in the way of the ones before it.
    std::string inexact;
};

// How a row changed.
enum class RowOp : std::int64_t { Insert = 0, Update = 1, Delete = 2 };

// A table that an action changed, as it was defined then.
struct RecordedTable {
    struct Column {
        std::string name;
        bool generated = false;
        int key = 0; // 1, 2, ... in the primary key; 0 for none
        std::string collation;
    };

    std::int64_t number = 0; // from 1, within the action
    std::string schema;
    std::string name;
    bool withoutRowid = false;
    std::string rowNumber;  // the name the row number is read under; empty WITHOUT ROWID
    std::string definition; // the CREATE TABLE text as the catalogue held it
    std::vector<Column> columns; // every column, in definition order

    // The columns whose values each recorded row holds, in this order: all but generated ones.
    std::vector<std::size_t> stored() const;
    // Of a table WITHOUT ROWID, the key's columns, as indexes into stored(), in key order.
    std::vector<std::size_t> storedKey() const;
};

// One recorded change of a row, as forEachChange hands it over: valid during the call.
class RecordedChange {
public:
    // The change's number within its table's changes of the action, from 0, in the order made.
    std::int64_t seq() const { return m_seq; }
    RowOp op() const { return m_op; }
    // The row numbers before (Update, Delete) and after (Insert, Update); meaningless WITHOUT ROWID.
    std::int64_t oldRowid() const { return m_oldRowid; }
    std::int64_t newRowid() const { return m_newRowid; }
    // The stored values before and after (RecordedTable::stored), read on demand.
    std::vector<Value> before() const;
    std::vector<Value> after() const;

private:
    friend class HistoryFile;
    std::int64_t m_seq = 0;
    RowOp m_op = RowOp::Delete;
    std::int64_t m_oldRowid = 0;
    std::int64_t m_newRowid = 0;
    std::string_view m_before; // packed values
    std::string_view m_after;
};

// The record of the changes that the program's actions made to a database, kept so that each can
// be taken back (Undo.h): a SQLite database of its own, never the user's. This class alone knows
// the record's tables and statements; the others speak to it in actions, tables and rows.
//
// Each action holds, for every table it changed, the rows before and after each change (their
// stored values, exactly as a SELECT read them), with the definition the table had then, the
// file it was made to, and, for a de-duplication, the rows it kept that give the deleted ones
// their meaning (anchors).
//
// Three kinds: a temporary file that the engine removes as it opens it (the window's history:
// gone when the object is destroyed or however the program ends); a new file at a path, which
// must not exist (the command line's record of one de-duplication); an existing such file.
//
// Not thread-safe: used by the thread that uses the recorded database at that moment.
// Failures throw DatabaseError.
class HistoryFile {
public:
    enum class Opening { Temporary, NewFile, ExistingFile };

    // Throws when the path exists already (NewFile), is no history file of this format
    // (ExistingFile), or cannot be opened.
    explicit HistoryFile(Opening opening, const std::string &path = {});
    ~HistoryFile();
    HistoryFile(const HistoryFile &) = delete;
    HistoryFile &operator=(const HistoryFile &) = delete;

    // The actions, oldest first.
    std::vector<ActionSummary> actions();
    std::optional<ActionSummary> lastAction();

    // Removes an action and its rows: once it was taken back, or when the change it recorded
    // did not go through. Inside the store's transaction when one is open, else in one of its own.
    void removeAction(std::int64_t id);
    // Inside the store's transaction, before an action is taken back: writes to the record without
    // changing it, so that a record that cannot be written (a read-only file, a full disk) fails
    // now, before any row comes back, rather than once they are back.
    void prepareRemoval(std::int64_t id);

    // The database that holds the record: its transactions are the record's.
    Database &store() { return m_store; }

    // Whether an action that changed a row it could not record exactly is kept, without its rows
    // and saying why it cannot be taken back (the window, which does the action all the same), or
    // refused, so that the action rolls back (the command line's --undo-file). Refused at first.
    void setKeepInexactActions(bool keep) { m_keepInexact = keep; }
    bool keepsInexactActions() const { return m_keepInexact; }

    // Writing an action, inside a transaction of the store --------------------------------------

    // A new action with no rows yet; returns its id.
    std::int64_t beginAction(ActionKind kind, const std::string &schema, const std::string &table,
                             const SourceFile &file);
    // Table `table` of the action: where its changes go.
    void addTable(std::int64_t action, std::int64_t table);
    // Each change goes into a batch of the table's changes in memory, written many at a time.
    void appendChange(std::int64_t action, std::int64_t table, RowOp op, std::int64_t oldRowid, std::int64_t newRowid,
                      std::span<const ColumnView> before, std::span<const ColumnView> after);
    void describeTable(std::int64_t action, const RecordedTable &table);
    // The anchors of the action's own table: the rule's fields whose values they hold and the
    // number of values that name a row (1, its row number, or the key's columns WITHOUT ROWID),
    // then each anchor by those values followed by its fields' values.
    void setAnchorFields(std::int64_t action, const std::vector<std::string> &fields, std::size_t identityColumns);
    void addAnchor(std::int64_t action, std::span<const ColumnView> identityThenFields);
    // The counts, and the reason it cannot be taken back (then its rows are dropped). Writes what
    // is still in memory.
    void finishAction(const ActionSummary &summary);
    // An action whose store transaction is rolled back: what of it is still in memory goes too.
    void dropUnwritten(std::int64_t action) noexcept;

    // Reading an action ----------------------------------------------------------------------

    std::vector<RecordedTable> tablesOf(std::int64_t action);
    std::int64_t changeCount(std::int64_t action, std::int64_t table);
    // Whether every change of the table is a delete (a de-duplication's usual record).
    bool onlyDeletes(std::int64_t action, std::int64_t table);
    // Each change of the table in the order they were made.
    void forEachChange(std::int64_t action, std::int64_t table, const std::function<void(const RecordedChange &)> &visit);
    // The stored values of change `seq`, before or after it.
    std::vector<Value> valuesOf(std::int64_t action, std::int64_t table, std::int64_t seq, bool after);
    std::vector<std::string> anchorFields(std::int64_t action);
    // Each anchor: its identity and its fields' values.
    void forEachAnchor(std::int64_t action,
                       const std::function<void(std::span<const Value>, std::span<const Value>)> &visit);

private:
    // The statements prepared once for an action's table and used row by row.
    enum class Use { Batch, Anchors };
    // The changes of one table of the action not written yet, and the number of the next.
    struct Batch {
        std::string bytes;
        std::int64_t first = 0; // the number of its first change
        std::int64_t count = 0;
        std::int64_t ops = 0; // a bit for each RowOp among them
    };

    std::vector<ActionSummary> listActions(const char *order);
    void createSchema();
    void checkSchema();
    Statement &cached(Use use, std::int64_t action, std::int64_t table, const std::function<std::string()> &sql);
    void flushAnchors();
    void flushBatch(std::int64_t action, std::int64_t table, Batch &batch);
    // Visits the changes of one written batch.
    static void decodeBatch(std::int64_t first, std::string_view bytes, const std::function<void(const RecordedChange &)> &visit);

    Database m_store;
    bool m_keepInexact = false;
    std::string m_packed[2];
    std::map<std::tuple<Use, std::int64_t, std::int64_t>, std::unique_ptr<Statement>> m_statements;
    std::map<std::pair<std::int64_t, std::int64_t>, Batch> m_batches; // by action and table
    // Anchors go into the record many a row.
    std::int64_t m_anchorAction = 0;
    std::string m_anchorBatch;
    std::size_t m_anchorsBatched = 0;
};

} // namespace rowsifter::db
