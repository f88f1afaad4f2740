#include "HistoryFile.h"

#include "PackedValues.h"

#include "db/engine/DatabaseError.h"
#include "db/engine/Transaction.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace rowsifter::db {

namespace {

// Marks a file as a history of this program ("RSHI"), and the layout of its tables.
constexpr std::int64_t kApplicationId = 0x52534849;
constexpr std::int64_t kFormat = 2;

// A few pages are enough to append rows: the record never takes much memory, whatever its size.
constexpr const char *kCachePages = "256";

constexpr const char *kKinds[] = {"deduplication", "edit", "insert", "delete"};

ActionKind kindFrom(const std::string &name)
{
    for (int i = 0; i < 4; ++i) {
        if (name == kKinds[i])
            return static_cast<ActionKind>(i);
    }
    throw DatabaseError(0, "unknown action in the history file: " + name);
}

// Takes the path atomically, so that a file that appears meanwhile is never overwritten; only
// its owner may read it, as it holds rows of the database.
void createEmptyFile(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int error = errno;
        if (error == EEXIST)
            throw DatabaseError(0, path + " already exists; a record of changes never overwrites a file");
        throw DatabaseError(0, "cannot create " + path + ": " + std::strerror(error));
    }
    ::close(fd);
}

ConnectionParams paramsFor(HistoryFile::Opening opening, const std::string &path)
{
    ConnectionParams params;
    if (opening == HistoryFile::Opening::Temporary) {
        params.set("Temporary", "True");
        params.set("JournalMode", "Memory");
    } else {
        params.set("Database", path);
        params.set("OpenMode", "ReadWrite");
    }
    params.set("CacheSize", kCachePages);
    return params;
}

// The tables of one action's rows: its changes by table, and its anchors.
std::string changesTable(std::int64_t action, std::int64_t table)
{
    return "e" + std::to_string(action) + "_" + std::to_string(table);
}

std::string anchorsTable(std::int64_t action)
{
    return "k" + std::to_string(action);
}

std::string textOf(const Statement &row, int column)
{
    return toText(row.column(column));
}

} // namespace

std::string actionKindWord(ActionKind kind)
{
    return kKinds[static_cast<int>(kind)];
}

std::vector<std::size_t> RecordedTable::stored() const
{
    std::vector<std::size_t> columnsStored;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (!columns[i].generated)
            columnsStored.push_back(i);
    }
    return columnsStored;
}

std::vector<std::size_t> RecordedTable::storedKey() const
{
    std::vector<std::pair<int, std::size_t>> keyed;
    std::size_t at = 0;
    for (const Column &column : columns) {
        if (column.generated)
            continue;
        if (withoutRowid && column.key > 0)
            keyed.emplace_back(column.key, at);
        ++at;
    }
    std::sort(keyed.begin(), keyed.end());
    std::vector<std::size_t> key;
    for (const auto &[position, index] : keyed)
        key.push_back(index);
    return key;
}

std::int64_t RecordedChange::seq() const
{
    return m_row.columnInteger(0);
}

RowOp RecordedChange::op() const
{
    return static_cast<RowOp>(m_row.columnInteger(1));
}

std::int64_t RecordedChange::oldRowid() const
{
    return m_row.columnInteger(3);
}

std::int64_t RecordedChange::newRowid() const
{
    return m_row.columnInteger(4);
}

std::vector<Value> RecordedChange::before() const
{
    return unpackValues(m_row.columnView(5).bytes);
}

std::vector<Value> RecordedChange::after() const
{
    return unpackValues(m_row.columnView(6).bytes);
}

HistoryFile::HistoryFile(Opening opening, const std::string &path)
{
    if (opening == Opening::NewFile)
        createEmptyFile(path);
    m_store.setParams(paramsFor(opening, path));
    try {
        if (opening == Opening::ExistingFile)
            checkSchema();
        else
            createSchema();
    } catch (...) {
        m_store.close();
        if (opening == Opening::NewFile)
            ::unlink(path.c_str());
        throw;
    }
}

HistoryFile::~HistoryFile()
{
    m_statements.clear(); // before the store closes
}

void HistoryFile::createSchema()
{
    m_store.execute("PRAGMA application_id = " + std::to_string(kApplicationId) + ";"
                    "PRAGMA user_version = " + std::to_string(kFormat) + ";"
                    "BEGIN;"
                    // The file the action changed names itself by its path, device and node.
                    "CREATE TABLE action(id INTEGER PRIMARY KEY, kind TEXT NOT NULL, schema TEXT NOT NULL, "
                    "  name TEXT NOT NULL, deleted INTEGER NOT NULL, inserted INTEGER NOT NULL, "
                    "  updated INTEGER NOT NULL, others INTEGER NOT NULL, file_path TEXT NOT NULL, "
                    "  file_device INTEGER NOT NULL, file_inode INTEGER NOT NULL, inexact TEXT, "
                    "  anchor_fields BLOB);"
                    // One row for each table that an action changed, numbered from 1 in the action,
                    // with its CREATE TABLE text. Its changes are in e<action>_<no>(seq, op, depth,
                    // orid, nrid, old, new), the values packed; a de-duplication's anchors in
                    // k<action>(rid, key, fields).
                    "CREATE TABLE touched(action INTEGER NOT NULL, no INTEGER NOT NULL, schema TEXT NOT NULL, "
                    "  name TEXT NOT NULL, without_rowid INTEGER NOT NULL, row_number TEXT NOT NULL, "
                    "  definition TEXT NOT NULL, PRIMARY KEY (action, no));"
                    "CREATE TABLE touched_column(action INTEGER NOT NULL, no INTEGER NOT NULL, "
                    "  ord INTEGER NOT NULL, name TEXT NOT NULL, generated INTEGER NOT NULL, "
                    "  key INTEGER NOT NULL, collation TEXT NOT NULL, PRIMARY KEY (action, no, ord));"
                    "COMMIT;");
}

void HistoryFile::checkSchema()
{
    const Value id = m_store.scalar("PRAGMA application_id");
    const Value format = m_store.scalar("PRAGMA user_version");
    if (id != Value{kApplicationId})
        throw DatabaseError(0, "not a record of changes made by this program");
    if (format != Value{kFormat})
        throw DatabaseError(0, "a record of changes in a format this program does not read (" + toText(format) + ")");
}

Statement &HistoryFile::cached(const std::string &sql)
{
    std::unique_ptr<Statement> &statement = m_statements[sql];
    if (!statement)
        statement = std::make_unique<Statement>(m_store, sql);
    statement->reset();
    return *statement;
}

std::vector<ActionSummary> HistoryFile::listActions(const char *order)
{
    std::vector<ActionSummary> actions;
    Statement listed(m_store, std::string("SELECT id, kind, schema, name, deleted, inserted, updated, others, "
                                          "file_path, file_device, file_inode, inexact FROM action ") + order);
    while (listed.step()) {
        ActionSummary action;
        action.id = listed.columnInteger(0);
        action.kind = kindFrom(textOf(listed, 1));
        action.schema = textOf(listed, 2);
        action.table = textOf(listed, 3);
        action.deleted = listed.columnInteger(4);
        action.inserted = listed.columnInteger(5);
        action.updated = listed.columnInteger(6);
        action.others = listed.columnInteger(7);
        action.file = {textOf(listed, 8), listed.columnInteger(9), listed.columnInteger(10)};
        action.inexact = textOf(listed, 11);
        actions.push_back(std::move(action));
    }
    return actions;
}

std::vector<ActionSummary> HistoryFile::actions()
{
    return listActions("ORDER BY id");
}

std::optional<ActionSummary> HistoryFile::lastAction()
{
    std::vector<ActionSummary> last = listActions("ORDER BY id DESC LIMIT 1");
    if (last.empty())
        return std::nullopt;
    return last.front();
}

void HistoryFile::removeAction(std::int64_t id)
{
    m_statements.clear();
    std::optional<Transaction> transaction;
    if (!m_store.inTransaction())
        transaction.emplace(m_store);
    std::vector<std::int64_t> tables;
    {
        Statement touched(m_store, "SELECT no FROM touched WHERE action = ?1");
        touched.bindInteger(1, id);
        while (touched.step())
            tables.push_back(touched.columnInteger(0));
    }
    for (const std::int64_t table : tables)
        m_store.execute("DROP TABLE IF EXISTS " + changesTable(id, table));
    m_store.execute("DROP TABLE IF EXISTS " + anchorsTable(id));
    for (const char *sql : {"DELETE FROM touched_column WHERE action = ?1", "DELETE FROM touched WHERE action = ?1",
                            "DELETE FROM action WHERE id = ?1"}) {
        Statement remove(m_store, sql);
        remove.bindInteger(1, id);
        remove.run();
    }
    if (transaction)
        transaction->commit();
}

void HistoryFile::prepareRemoval(std::int64_t id)
{
    Statement touch(m_store, "UPDATE action SET kind = kind WHERE id = ?1");
    touch.bindInteger(1, id);
    touch.run();
}

std::int64_t HistoryFile::beginAction(ActionKind kind, const std::string &schema, const std::string &table,
                                      const SourceFile &file)
{
    Statement begun(m_store, "INSERT INTO action(kind, schema, name, deleted, inserted, updated, others, file_path, "
                             "file_device, file_inode) VALUES (?1, ?2, ?3, 0, 0, 0, 0, ?4, ?5, ?6) RETURNING id");
    begun.bindText(1, actionKindWord(kind));
    begun.bindText(2, schema);
    begun.bindText(3, table);
    begun.bindText(4, file.path);
    begun.bindInteger(5, file.device);
    begun.bindInteger(6, file.inode);
    begun.step();
    const std::int64_t id = begun.columnInteger(0);
    begun.run();
    return id;
}

void HistoryFile::addTable(std::int64_t action, std::int64_t table)
{
    m_store.execute("CREATE TABLE " + changesTable(action, table) +
                    "(seq INTEGER PRIMARY KEY, op INTEGER NOT NULL, depth INTEGER NOT NULL, orid INTEGER, "
                    "nrid INTEGER, old BLOB, new BLOB)");
}

void HistoryFile::appendChange(std::int64_t action, std::int64_t table, RowOp op, int depth, std::int64_t oldRowid,
                               std::int64_t newRowid, std::span<const ColumnView> before,
                               std::span<const ColumnView> after)
{
    Statement &append = cached("INSERT INTO " + changesTable(action, table) +
                               "(op, depth, orid, nrid, old, new) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    append.bindInteger(1, static_cast<std::int64_t>(op));
    append.bindInteger(2, depth);
    append.bind(3, op == RowOp::Insert ? Value{} : Value{oldRowid});
    append.bind(4, op == RowOp::Delete ? Value{} : Value{newRowid});
    for (int side = 0; side < 2; ++side) {
        const std::span<const ColumnView> values = side == 0 ? before : after;
        if ((side == 0 && op == RowOp::Insert) || (side == 1 && op == RowOp::Delete)) {
            append.bind(5 + side, Value{});
            continue;
        }
        packValues(values, m_packed[side]);
        append.bindBlob(5 + side, m_packed[side]);
    }
    append.run();
}

void HistoryFile::describeTable(std::int64_t action, const RecordedTable &table)
{
    Statement touched(m_store, "INSERT INTO touched(action, no, schema, name, without_rowid, row_number, definition) "
                               "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    touched.bindInteger(1, action);
    touched.bindInteger(2, table.number);
    touched.bindText(3, table.schema);
    touched.bindText(4, table.name);
    touched.bindInteger(5, table.withoutRowid ? 1 : 0);
    touched.bindText(6, table.rowNumber);
    touched.bindText(7, table.definition);
    touched.run();
    Statement column(m_store, "INSERT INTO touched_column(action, no, ord, name, generated, key, collation) "
                              "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    for (std::size_t i = 0; i < table.columns.size(); ++i) {
        const RecordedTable::Column &definition = table.columns[i];
        column.bindInteger(1, action);
        column.bindInteger(2, table.number);
        column.bindInteger(3, static_cast<std::int64_t>(i));
        column.bindText(4, definition.name);
        column.bindInteger(5, definition.generated ? 1 : 0);
        column.bindInteger(6, definition.key);
        column.bindText(7, definition.collation);
        column.run();
        column.reset();
    }
}

void HistoryFile::setAnchorFields(std::int64_t action, const std::vector<std::string> &fields)
{
    std::vector<ColumnView> names;
    for (const std::string &field : fields)
        names.push_back({StorageClass::Text, 0, 0, field});
    packValues(names, m_packed[0]);
    Statement named(m_store, "UPDATE action SET anchor_fields = ?2 WHERE id = ?1");
    named.bindInteger(1, action);
    named.bindBlob(2, m_packed[0]);
    named.run();
    m_store.execute("CREATE TABLE IF NOT EXISTS " + anchorsTable(action) + "(key BLOB NOT NULL, fields BLOB NOT NULL)");
}

void HistoryFile::addAnchor(std::int64_t action, std::span<const ColumnView> identity,
                            std::span<const ColumnView> fields)
{
    Statement &anchor = cached("INSERT INTO " + anchorsTable(action) + "(key, fields) VALUES (?1, ?2)");
    packValues(identity, m_packed[0]);
    packValues(fields, m_packed[1]);
    anchor.bindBlob(1, m_packed[0]);
    anchor.bindBlob(2, m_packed[1]);
    anchor.run();
}

void HistoryFile::finishAction(const ActionSummary &summary)
{
    if (!summary.inexact.empty()) {
        // Nothing of it can be taken back: its rows would only take room.
        m_statements.clear();
        Statement touched(m_store, "SELECT no FROM touched WHERE action = ?1");
        touched.bindInteger(1, summary.id);
        std::vector<std::int64_t> tables;
        while (touched.step())
            tables.push_back(touched.columnInteger(0));
        for (const std::int64_t table : tables)
            m_store.execute("DROP TABLE IF EXISTS " + changesTable(summary.id, table));
        m_store.execute("DROP TABLE IF EXISTS " + anchorsTable(summary.id));
    }
    Statement counted(m_store, "UPDATE action SET deleted = ?2, inserted = ?3, updated = ?4, others = ?5, "
                               "inexact = ?6 WHERE id = ?1");
    counted.bindInteger(1, summary.id);
    counted.bindInteger(2, summary.deleted);
    counted.bindInteger(3, summary.inserted);
    counted.bindInteger(4, summary.updated);
    counted.bindInteger(5, summary.others);
    counted.bind(6, summary.inexact.empty() ? Value{} : Value{summary.inexact});
    counted.run();
}

std::vector<RecordedTable> HistoryFile::tablesOf(std::int64_t action)
{
    std::vector<RecordedTable> tables;
    Statement touched(m_store, "SELECT no, schema, name, without_rowid, row_number, definition FROM touched "
                               "WHERE action = ?1 ORDER BY no");
    touched.bindInteger(1, action);
    while (touched.step()) {
        RecordedTable table;
        table.number = touched.columnInteger(0);
        table.schema = textOf(touched, 1);
        table.name = textOf(touched, 2);
        table.withoutRowid = touched.columnInteger(3) != 0;
        table.rowNumber = textOf(touched, 4);
        table.definition = textOf(touched, 5);
        tables.push_back(std::move(table));
    }
    Statement columns(m_store, "SELECT name, generated, key, collation FROM touched_column "
                               "WHERE action = ?1 AND no = ?2 ORDER BY ord");
    for (RecordedTable &table : tables) {
        columns.bindInteger(1, action);
        columns.bindInteger(2, table.number);
        while (columns.step())
            table.columns.push_back({textOf(columns, 0), columns.columnInteger(1) != 0,
                                     static_cast<int>(columns.columnInteger(2)), textOf(columns, 3)});
        columns.reset();
    }
    return tables;
}

std::int64_t HistoryFile::changeCount(std::int64_t action, std::int64_t table)
{
    return std::get<std::int64_t>(m_store.scalar("SELECT count(*) FROM " + changesTable(action, table)));
}

bool HistoryFile::onlyDeletes(std::int64_t action, std::int64_t table)
{
    return std::get<std::int64_t>(m_store.scalar("SELECT count(*) FROM " + changesTable(action, table) +
                                                 " WHERE op <> " +
                                                 std::to_string(static_cast<std::int64_t>(RowOp::Delete)))) == 0;
}

void HistoryFile::forEachChange(std::int64_t action, std::int64_t table,
                                const std::function<void(const RecordedChange &)> &visit)
{
    Statement rows(m_store, "SELECT seq, op, depth, orid, nrid, old, new FROM " + changesTable(action, table) +
                                " ORDER BY seq");
    const RecordedChange change(rows);
    while (rows.step())
        visit(change);
}

std::vector<Value> HistoryFile::valuesOf(std::int64_t action, std::int64_t table, std::int64_t seq, bool after)
{
    Statement &row = cached(std::string("SELECT ") + (after ? "new" : "old") + " FROM " + changesTable(action, table) +
                            " WHERE seq = ?1");
    row.bindInteger(1, seq);
    if (!row.step())
        throw DatabaseError(0, "the record of changes lacks a row it lists");
    std::vector<Value> values = unpackValues(row.columnView(0).bytes);
    row.reset();
    return values;
}

std::vector<std::string> HistoryFile::anchorFields(std::int64_t action)
{
    Statement named(m_store, "SELECT anchor_fields FROM action WHERE id = ?1");
    named.bindInteger(1, action);
    std::vector<std::string> fields;
    if (named.step() && named.columnType(0) == StorageClass::Blob) {
        for (const Value &name : unpackValues(named.columnView(0).bytes))
            fields.push_back(toText(name));
    }
    return fields;
}

void HistoryFile::forEachAnchor(std::int64_t action,
                                const std::function<void(const std::vector<Value> &, const std::vector<Value> &)> &visit)
{
    if (anchorFields(action).empty())
        return;
    Statement anchors(m_store, "SELECT key, fields FROM " + anchorsTable(action));
    while (anchors.step())
        visit(unpackValues(anchors.columnView(0).bytes), unpackValues(anchors.columnView(1).bytes));
}

} // namespace rowsifter::db
