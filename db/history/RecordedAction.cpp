#include "RecordedAction.h"

#include "db/catalogue/TableLookup.h"
#include "db/engine/DatabaseError.h"
#include "db/engine/Statement.h"
#include "db/sql/AsciiCase.h"
#include "db/sql/QuotedName.h"

namespace rowsifter::db {

namespace {

// How a row changed, as the rows table keeps it in its column op.
enum Op : std::int64_t { OpInsert = 0, OpUpdate = 1, OpDelete = 2 };

constexpr std::string_view kWorkTablePrefix = "rowsifter_";

} // namespace

// One table that the action changed, and the statement that appends its rows to the record.
struct RecordedAction::Table {
    std::string schema;
    std::string name;
    std::int64_t number = 0;
    int positions = 0; // the values of each row that the engine gives
    std::unique_ptr<Statement> append;
    std::int64_t changes[3] = {0, 0, 0}; // by Op
};

RecordedAction::RecordedAction(HistoryFile &history, Database &database, ActionKind kind, std::string schema,
                               std::string table)
    : m_history(history), m_database(database)
{
    m_summary.kind = kind;
    m_summary.schema = std::move(schema);
    m_summary.table = std::move(table);
    Database &store = m_history.store();
    m_transaction.emplace(store);
    Statement begun(store, "INSERT INTO action(kind, schema, name, deleted, inserted, updated, others) "
                           "VALUES (?1, ?2, ?3, 0, 0, 0, 0) RETURNING id");
    begun.bindText(1, actionKindWord(kind));
    begun.bindText(2, m_summary.schema);
    begun.bindText(3, m_summary.table);
    begun.step();
    m_summary.id = begun.columnInteger(0);
    begun.run();
    m_database.addRowChangeListener(*this);
    m_listening = true;
}

RecordedAction::~RecordedAction()
{
    stopListening();
    if (m_sealed && !m_kept) {
        try {
            m_history.removeAction(m_summary.id);
        } catch (...) {
            // The history keeps an action whose change did not go through; taking it back finds
            // every row in conflict and changes nothing.
        }
    }
    // Unsealed: the history's transaction rolls back with m_transaction.
}

void RecordedAction::stopListening() noexcept
{
    if (m_listening)
        m_database.removeRowChangeListener(*this);
    m_listening = false;
}

RecordedAction::Table &RecordedAction::tableOf(const ChangingRow &row)
{
    if (m_lastTable && m_lastTable->schema == row.schema() && m_lastTable->name == row.table())
        return *m_lastTable;
    for (const std::unique_ptr<Table> &table : m_tables) {
        if (table->schema == row.schema() && table->name == row.table())
            return *(m_lastTable = table.get());
    }
    auto table = std::make_unique<Table>();
    table->schema = row.schema();
    table->name = row.table();
    table->number = static_cast<std::int64_t>(m_tables.size()) + 1;
    table->positions = row.readableCount();
    const std::string rows = HistoryFile::rowsTableName(m_summary.id, table->number);
    std::string columns;
    std::string markers;
    for (int side = 0; side < 2; ++side) {
        for (int p = 0; p < table->positions; ++p) {
            columns += std::string(", ") + (side == 0 ? "o" : "n") + std::to_string(p);
            markers += ", ?" + std::to_string(6 + side * table->positions + p);
        }
    }
    Database &store = m_history.store();
    store.execute("CREATE TABLE " + rows + "(seq INTEGER PRIMARY KEY, op INTEGER NOT NULL, depth INTEGER NOT NULL, "
                  "orid INTEGER, nrid INTEGER" + columns + ")");
    table->append = std::make_unique<Statement>(
        store, "INSERT INTO " + rows + "(op, depth, orid, nrid" + columns + ") VALUES (?1, ?2, ?3, ?4" + markers + ")");
    m_tables.push_back(std::move(table));
    return *(m_lastTable = m_tables.back().get());
}

void RecordedAction::rowChanging(const ChangingRow &row) noexcept
{
    if (m_failure)
        return;
    if (row.schema() == "temp" && row.table().substr(0, kWorkTablePrefix.size()) == kWorkTablePrefix)
        return;
    try {
        Table &table = tableOf(row);
        Statement &append = *table.append;
        const Op op = row.kind() == ChangingRow::Kind::Insert   ? OpInsert
                      : row.kind() == ChangingRow::Kind::Delete ? OpDelete
                                                                : OpUpdate;
        append.bindInteger(1, op);
        append.bindInteger(2, row.depth());
        append.bind(3, op == OpInsert ? Value{} : Value{row.oldRowid()});
        append.bind(4, op == OpDelete ? Value{} : Value{row.newRowid()});
        for (int p = 0; p < table.positions; ++p) {
            if (op == OpInsert)
                append.bind(5 + 1 + p, Value{});
            else
                row.bindOld(append, 5 + 1 + p, p);
            if (op == OpDelete)
                append.bind(5 + 1 + table.positions + p, Value{});
            else
                row.bindNew(append, 5 + 1 + table.positions + p, p);
        }
        append.run();
        append.reset();
        ++table.changes[op];
    } catch (...) {
        m_failure = std::current_exception();
    }
}

void RecordedAction::describe(Table &table)
{
    Database &store = m_history.store();
    const std::optional<TableFacts> facts = lookUpTable(m_database, table.name, table.schema);
    // The collation that tells the keys of a table WITHOUT ROWID apart, by column.
    std::vector<std::string> collations(facts ? facts->columns.size() : 0, "BINARY");
    if (facts && facts->withoutRowid) {
        Statement key(m_database, "SELECT x.cid, x.coll FROM pragma_index_list(?1, ?2) l, "
                                  "pragma_index_xinfo(l.name, ?2) x WHERE l.origin = 'pk' AND x.key AND x.cid >= 0");
        key.bindText(1, table.name);
        key.bindText(2, table.schema);
        while (key.step()) {
            const auto cid = static_cast<std::size_t>(key.columnInteger(0));
            if (cid < collations.size())
                collations[cid] = toText(key.column(1));
        }
    }
    Statement touched(store, "INSERT INTO touched(action, no, schema, name, without_rowid, row_number) "
                             "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    touched.bindInteger(1, m_summary.id);
    touched.bindInteger(2, table.number);
    touched.bindText(3, table.schema);
    touched.bindText(4, table.name);
    touched.bindInteger(5, facts && facts->withoutRowid ? 1 : 0);
    touched.bindText(6, facts ? facts->rowNumberName() : "");
    touched.run();
    if (!facts)
        return; // not an ordinary table: taking the action back refuses it
    const std::vector<int> positions = facts->changePositions();
    Statement column(store, "INSERT INTO touched_column(action, no, ord, name, generated, key, collation, position) "
                            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    for (std::size_t i = 0; i < facts->columns.size(); ++i) {
        const TableColumn &definition = facts->columns[i];
        const int position = positions[i] < table.positions ? positions[i] : -1;
        if (!definition.generated && position < 0)
            throw DatabaseError(0, "the engine did not report every column of " + table.name + "'s changed rows");
        column.bindInteger(1, m_summary.id);
        column.bindInteger(2, table.number);
        column.bindInteger(3, static_cast<std::int64_t>(i));
        column.bindText(4, definition.name);
        column.bindInteger(5, definition.generated ? 1 : 0);
        column.bindInteger(6, definition.keyPosition);
        column.bindText(7, collations[i]);
        column.bindInteger(8, position);
        column.run();
        column.reset();
    }
}

bool RecordedAction::seal()
{
    stopListening();
    if (m_failure)
        std::rethrow_exception(m_failure);
    if (m_tables.empty()) {
        m_transaction->rollback();
        return false;
    }
    for (const std::unique_ptr<Table> &table : m_tables) {
        table->append.reset();
        const bool own = table->schema == m_summary.schema && equalsIgnoringAsciiCase(table->name, m_summary.table);
        if (own) {
            m_summary.inserted += table->changes[OpInsert];
            m_summary.updated += table->changes[OpUpdate];
            m_summary.deleted += table->changes[OpDelete];
        } else {
            m_summary.others += table->changes[OpInsert] + table->changes[OpUpdate] + table->changes[OpDelete];
        }
        describe(*table);
    }
    Statement counted(m_history.store(), "UPDATE action SET deleted = ?2, inserted = ?3, updated = ?4, others = ?5 "
                                         "WHERE id = ?1");
    counted.bindInteger(1, m_summary.id);
    counted.bindInteger(2, m_summary.deleted);
    counted.bindInteger(3, m_summary.inserted);
    counted.bindInteger(4, m_summary.updated);
    counted.bindInteger(5, m_summary.others);
    counted.run();
    m_transaction->commit();
    m_sealed = true;
    return true;
}

} // namespace rowsifter::db
