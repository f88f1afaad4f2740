/*
 * Keeps row changes in a SQLite store, packed many to a blob, and reads them back in order or by
 * number. A writer calls beginAction, addTable for a table before its first change, then
 * appendChange and addAnchor, and finishAction at the end. Changes and anchors wait in memory, in
 * m_batches and m_anchorBatch, until a batch is full or the action finishes; the reading methods
 * query the store alone, so they see nothing that still waits. Row-by-row statements are kept in
 * m_statements, which is emptied before tables are dropped and before the store closes.
 * forEachChange and valuesOf both go through decodeBatch, which must mirror the byte layout that
 * appendChange writes.
 */
#include "HistoryFile.h"

#include "PackedValues.h"

#include "db/engine/DatabaseError.h"
#include "db/engine/Transaction.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace rowsifter::db {

namespace {

// Marks a file as a history of this program ("RSHI"), and the layout of its tables.
constexpr std::int64_t kApplicationId = 0x52534849;
// checkSchema accepts this number and no other, older or newer, so a change to the tables or to
// the bytes of a batch needs a new one.
constexpr std::int64_t kFormat = 2;

// A few pages are enough to append rows: the record never takes much memory, whatever its size.
constexpr const char *kCachePages = "256";

// The anchors of a de-duplication, one a group, go into the record this many a row.
constexpr std::size_t kAnchorsPerRow = 256;

// Indexed by the value of ActionKind, so the order must match the enum: RowEdit is 1 and gives
// "edit". The words are stored in the action table, so rewording one makes kindFrom reject the
// records that hold the old word.
constexpr const char *kKinds[] = {"deduplication", "edit", "insert", "delete"};

ActionKind kindFrom(const std::string &name)
{
    // The bound is the number of words in kKinds; a new kind must raise it too, or its word is
    // written but not recognized on reading.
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
    // O_EXCL with O_CREAT makes the test for an existing file and the creation one step, so no
    // other process can slip in between.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        // Saved at once, because building the message may call functions that set errno anew.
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
    // A temporary store takes no path, so one passed with it is ignored. Its rollback journal
    // stays in memory, which fits a record that does not outlive the program.
    if (opening == HistoryFile::Opening::Temporary) {
        params.set("Temporary", "True");
        params.set("JournalMode", "Memory");
    } else {
        params.set("Database", path);
        // Serves a new file as well: createEmptyFile has made it by now, and SQLite takes an empty
        // file for an empty database.
        params.set("OpenMode", "ReadWrite");
    }
    params.set("CacheSize", kCachePages);
    return params;
}

// The tables of one action's rows: its changes by table, and its anchors.
// Appended, not added up from a literal: GCC 12 warns falsely of an overlap in the latter.
std::string changesTable(std::int64_t action, std::int64_t table)
{
    // Action 12 and table 3 give e12_3. The underscore keeps action 1, table 23 apart from action
    // 12, table 3. Letters, digits and an underscore need no quoting in the SQL, which holds as
    // long as neither number is negative.
    std::string name(1, 'e');
    name += std::to_string(action);
    name += '_';
    name += std::to_string(table);
    return name;
}

// One table an action, so the action's number is enough: action 12 gives k12.
std::string anchorsTable(std::int64_t action)
{
    std::string name(1, 'k');
    name += std::to_string(action);
    return name;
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

// Indexes into columns, in definition order: for a, b (generated) and c the result is 0, 2.
// Recorded values follow this order, so value 1 of a row belongs to column c.
std::vector<std::size_t> RecordedTable::stored() const
{
    std::vector<std::size_t> columnsStored;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (!columns[i].generated)
            columnsStored.push_back(i);
    }
    return columnsStored;
}

// Pairs each key column's position in the key with its index among the stored columns, then sorts
// by position. For a (key 2), g (generated), b (key 1) and c, the pairs are (2, 0) and (1, 1),
// which gives 1, 0: b comes first. A table with row numbers gives an empty list, even when it
// declares a primary key.
std::vector<std::size_t> RecordedTable::storedKey() const
{
    std::vector<std::pair<int, std::size_t>> keyed;
    std::size_t at = 0;
    for (const Column &column : columns) {
        if (column.generated)
            continue;
        if (withoutRowid && column.key > 0)
            keyed.emplace_back(column.key, at);
        // Counts stored columns only, so the index fits the recorded values and not the full
        // column list.
        ++at;
    }
    std::sort(keyed.begin(), keyed.end());
    std::vector<std::size_t> key;
    for (const auto &[position, index] : keyed)
        key.push_back(index);
    return key;
}

// Unpacks anew at each call, so keep the result if it is needed twice. The view points into the
// blob of the batch being read, so call this before that statement steps on or is reset.
std::vector<Value> RecordedChange::before() const
{
    return unpackValues(m_before);
}

std::vector<Value> RecordedChange::after() const
{
    return unpackValues(m_after);
}

HistoryFile::HistoryFile(Opening opening, const std::string &path)
{
    // Done before the try block on purpose: when the path is already taken this throws, and the
    // handler below, which unlinks the path, must not remove a file that was there before.
    if (opening == Opening::NewFile)
        createEmptyFile(path);
    m_store.setParams(paramsFor(opening, path));
    try {
        if (opening == Opening::ExistingFile)
            checkSchema();
        else
            createSchema();
    } catch (...) {
        // The store is closed before its file goes. The destructor does not run for an object
        // whose constructor threw, so the clean-up has to be here.
        m_store.close();
        if (opening == Opening::NewFile)
            ::unlink(path.c_str());
        throw;
    }
}

// Changes still waiting in memory are not written here; finishAction has to be called for that.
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
                    "  anchor_fields BLOB, anchor_key INTEGER);"
                    // One row for each table that an action changed, numbered from 1 in the action,
                    // with its CREATE TABLE text. Its changes are in e<action>_<no>(first, count,
                    // ops, changes), many a row: the number of the first, how many, a bit for each
                    // kind among them, and each change's kind, row numbers and packed values
                    // (decodeBatch); a de-duplication's anchors in k<action>(anchors), many a row,
                    // each its identity's values then its fields'.
                    "CREATE TABLE touched(action INTEGER NOT NULL, no INTEGER NOT NULL, schema TEXT NOT NULL, "
                    "  name TEXT NOT NULL, without_rowid INTEGER NOT NULL, row_number TEXT NOT NULL, "
                    "  definition TEXT NOT NULL, PRIMARY KEY (action, no));"
                    "CREATE TABLE touched_column(action INTEGER NOT NULL, no INTEGER NOT NULL, "
                    "  ord INTEGER NOT NULL, name TEXT NOT NULL, generated INTEGER NOT NULL, "
                    "  key INTEGER NOT NULL, collation TEXT NOT NULL, PRIMARY KEY (action, no, ord));"
                    "COMMIT;");
}

// The application id is compared first, so that some other program's database is reported as such
// and not as a record in an unknown format.
void HistoryFile::checkSchema()
{
    const Value id = m_store.scalar("PRAGMA application_id");
    const Value format = m_store.scalar("PRAGMA user_version");
    if (id != Value{kApplicationId})
        throw DatabaseError(0, "not a record of changes made by this program");
    if (format != Value{kFormat})
        throw DatabaseError(0, "a record of changes in a format this program does not read (" + toText(format) + ")");
}

// The SQL comes as a function so that its text is built on the first use only, not for each row.
// The reference stays good until m_statements is cleared. Resetting a SQLite statement keeps its
// old bindings, so a caller must bind each parameter again.
Statement &HistoryFile::cached(Use use, std::int64_t action, std::int64_t table,
                               const std::function<std::string()> &sql)
{
    // Adds an empty entry when there is none. If preparing the statement throws, the entry stays
    // empty and the next call tries again.
    std::unique_ptr<Statement> &statement = m_statements[{use, action, table}];
    if (!statement)
        statement = std::make_unique<Statement>(m_store, sql());
    statement->reset();
    return *statement;
}

// The order clause is joined to the SQL as it stands, so pass only fixed text, as the two callers
// do. The column numbers below follow the SELECT list. One row with an unknown kind makes the
// whole listing throw.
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
    // The newest action is the one with the highest id; reading stops at one row, however long the
    // history is.
    std::vector<ActionSummary> last = listActions("ORDER BY id DESC LIMIT 1");
    if (last.empty())
        return std::nullopt;
    return last.front();
}

void HistoryFile::removeAction(std::int64_t id)
{
    // Cached statements name the tables about to be dropped. SQLite may also give the id of a
    // removed last action to the next one, whose tables then bear the same names.
    m_statements.clear();
    // Stays empty when the caller has a transaction open; the caller then decides whether the
    // removal is committed along with its own work.
    std::optional<Transaction> transaction;
    if (!m_store.inTransaction())
        transaction.emplace(m_store);
    std::vector<std::int64_t> tables;
    {
        // The numbers are collected first, and the block ends this statement before the drops:
        // SQLite refuses DROP TABLE while a read on the same connection is under way.
        Statement touched(m_store, "SELECT no FROM touched WHERE action = ?1");
        touched.bindInteger(1, id);
        while (touched.step())
            tables.push_back(touched.columnInteger(0));
    }
    for (const std::int64_t table : tables)
        m_store.execute("DROP TABLE IF EXISTS " + changesTable(id, table));
    // IF EXISTS, because only an action that went through setAnchorFields gets this table, and
    // finishAction drops it again for an inexact one.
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
    // SQLite does not skip an UPDATE that sets a column to its own value: it still takes the write
    // lock and writes the row. An id that matches no row is not reported.
    Statement touch(m_store, "UPDATE action SET kind = kind WHERE id = ?1");
    touch.bindInteger(1, id);
    touch.run();
}

// The counts start at 0 and the reason at NULL; finishAction fills them in. Kind, names and source
// file are set here and not touched again.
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
    // RETURNING hands the id back as a row, so it must be read while that row is current.
    const std::int64_t id = begun.columnInteger(0);
    begun.run();
    return id;
}

// Must come before the first appendChange for the table, which throws when it finds no batch.
// Calling it twice for one table fails, as the table then exists.
void HistoryFile::addTable(std::int64_t action, std::int64_t table)
{
    // As INTEGER PRIMARY KEY, first is the row number itself, so valuesOf finds a batch by a
    // direct search and needs no index.
    m_store.execute("CREATE TABLE " + changesTable(action, table) +
                    "(first INTEGER PRIMARY KEY, count INTEGER NOT NULL, ops INTEGER NOT NULL, changes BLOB NOT NULL)");
    // Assigned, so that a batch left under the same numbers is replaced and counting starts at 0
    // again.
    m_batches[{action, table}] = Batch{};
}

namespace {

// A batch is written at 64 changes or 256 KiB, whichever comes first. The size is tested after a
// change is added, so a batch with large values can go beyond it.
constexpr std::int64_t kChangesPerBatch = 64;
constexpr std::size_t kBatchBytes = 256 * 1024;
// Stands in the length field of a side that does not exist, which keeps it apart from a side whose
// packed length is 0.
constexpr std::uint32_t kNoValues = 0xffffffff;

// Copies the bytes as they lie in memory, with no padding between fields. readRaw must name the
// same type at the same place, or the fields after it are read from the wrong offset.
template <typename T>
void appendRaw(std::string &out, T value)
{
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out.append(bytes, sizeof(T));
}

template <typename T>
T readRaw(std::string_view bytes, std::size_t &at)
{
    // Subtracting keeps the test from overflowing; it relies on at never passing the end, which
    // holds because decodeBatch checks each length before moving on.
    if (bytes.size() - at < sizeof(T))
        throw DatabaseError(0, "the record of changes is damaged: a change cannot be read");
    T value;
    std::memcpy(&value, bytes.data() + at, sizeof(T));
    at += sizeof(T);
    return value;
}

} // namespace

// An insert whose values pack into 20 bytes takes 45: 1 for the kind, 16 for the two row numbers,
// 4 for the missing side's mark, 4 for the length and 20 for the values. An update carries two
// lengths with values.
void HistoryFile::appendChange(std::int64_t action, std::int64_t table, RowOp op, std::int64_t oldRowid,
                               std::int64_t newRowid, std::span<const ColumnView> before,
                               std::span<const ColumnView> after)
{
    Batch &batch = m_batches.at({action, table});
    // A change: its kind, its row numbers, then the values before and after, each side its
    // length and the packed values, or kNoValues for none.
    batch.bytes += static_cast<char>(op);
    appendRaw(batch.bytes, oldRowid);
    appendRaw(batch.bytes, newRowid);
    for (int side = 0; side < 2; ++side) {
        // An insert has no values before and a delete none after; what the caller passes for that
        // side is ignored.
        if ((side == 0 && op == RowOp::Insert) || (side == 1 && op == RowOp::Delete)) {
            appendRaw(batch.bytes, kNoValues);
            continue;
        }
        // The packed length is known only after packing, so a zero holds its place and is
        // overwritten. In the first insert of a batch the place is offset 21; with 20 bytes of
        // values the buffer ends at 45, and 45 - 21 - 4 gives 20. An offset is kept and not a
        // pointer, because appending may move the buffer.
        const std::size_t length = batch.bytes.size();
        appendRaw(batch.bytes, std::uint32_t{0});
        appendPackedValues(side == 0 ? before : after, batch.bytes);
        const auto packed = static_cast<std::uint32_t>(batch.bytes.size() - length - sizeof(std::uint32_t));
        std::memcpy(batch.bytes.data() + length, &packed, sizeof packed);
    }
    ++batch.count;
    // Insert sets bit value 1, Update 2 and Delete 4, so a batch of inserts and deletes holds 5.
    // onlyDeletes relies on this to answer without decoding.
    batch.ops |= std::int64_t{1} << static_cast<int>(op);
    if (batch.count == kChangesPerBatch || batch.bytes.size() >= kBatchBytes)
        flushBatch(action, table, batch);
}

void HistoryFile::flushBatch(std::int64_t action, std::int64_t table, Batch &batch)
{
    // finishAction also comes here for batches that were written just before and are empty now.
    if (batch.count == 0)
        return;
    Statement &insert = cached(Use::Batch, action, table, [&] {
        return "INSERT INTO " + changesTable(action, table) + "(first, count, ops, changes) VALUES (?1, ?2, ?3, ?4)";
    });
    insert.bindInteger(1, batch.first);
    insert.bindInteger(2, batch.count);
    insert.bindInteger(3, batch.ops);
    insert.bindBlob(4, batch.bytes);
    insert.run();
    // Reached only when the row was written: if run throws, the batch keeps its changes and
    // numbers. After a first batch of 64 changes, the next one starts at 64.
    batch.first += batch.count;
    batch.count = 0;
    batch.ops = 0;
    batch.bytes.clear();
}

// Changes carry no number of their own: they count up from first, so the third change of a batch
// that starts at 64 is 66. Reading goes on to the end of the bytes and does not consult the row's
// count.
void HistoryFile::decodeBatch(std::int64_t first, std::string_view bytes,
                              const std::function<void(const RecordedChange &)> &visit)
{
    // One object serves the whole batch and is overwritten for each change, so a visitor must copy
    // what it wants to keep.
    RecordedChange change;
    std::size_t at = 0;
    for (std::int64_t seq = first; at < bytes.size(); ++seq) {
        change.m_seq = seq;
        change.m_op = static_cast<RowOp>(readRaw<char>(bytes, at));
        change.m_oldRowid = readRaw<std::int64_t>(bytes, at);
        change.m_newRowid = readRaw<std::int64_t>(bytes, at);
        for (std::string_view *side : {&change.m_before, &change.m_after}) {
            const auto length = readRaw<std::uint32_t>(bytes, at);
            if (length == kNoValues) {
                *side = {};
                continue;
            }
            // Checked before the slice, because substr would quietly shorten a side that runs past
            // the end.
            if (bytes.size() - at < length)
                throw DatabaseError(0, "the record of changes is damaged: a change cannot be read");
            *side = bytes.substr(at, length);
            at += length;
        }
        visit(change);
    }
}

// Must be called before finishAction: an inexact action finds the tables to drop through the rows
// written here, as does removeAction.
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
        // Numbered from 0 in definition order; tablesOf sorts by it, and stored() depends on that
        // order.
        column.bindInteger(3, static_cast<std::int64_t>(i));
        column.bindText(4, definition.name);
        column.bindInteger(5, definition.generated ? 1 : 0);
        column.bindInteger(6, definition.key);
        column.bindText(7, definition.collation);
        column.run();
        // Makes the one prepared statement ready for the next column.
        column.reset();
    }
}

void HistoryFile::setAnchorFields(std::int64_t action, const std::vector<std::string> &fields,
                                  std::size_t identityColumns)
{
    // The views point into the caller's strings, which outlast this call. The names are packed
    // like row values, so anchorFields can read them with unpackValues.
    std::vector<ColumnView> names;
    for (const std::string &field : fields)
        names.push_back({StorageClass::Text, 0, 0, field});
    packValues(names, m_packed[0]);
    Statement named(m_store, "UPDATE action SET anchor_fields = ?2, anchor_key = ?3 WHERE id = ?1");
    named.bindInteger(1, action);
    named.bindBlob(2, m_packed[0]);
    named.bindInteger(3, static_cast<std::int64_t>(identityColumns));
    named.run();
    // Lets the call be repeated for one action without an error.
    m_store.execute("CREATE TABLE IF NOT EXISTS " + anchorsTable(action) + "(anchors BLOB NOT NULL)");
    // Anchors of a single action at a time can wait in memory. Those not yet written are discarded
    // below, so finish the earlier action first.
    m_anchorAction = action;
    m_anchorBatch.clear();
    m_anchorsBatched = 0;
}

void HistoryFile::addAnchor(std::int64_t action, std::span<const ColumnView> identityThenFields)
{
    if (action != m_anchorAction)
        throw DatabaseError(0, "anchors of an action whose fields were not named");
    // Anchors follow one another with no mark between them. forEachAnchor cuts them apart by width
    // alone, so each must hold exactly the identity columns and then one value for each named
    // field.
    appendPackedValues(identityThenFields, m_anchorBatch);
    // With 600 anchors, two rows of 256 are written here and the last 88 by finishAction.
    if (++m_anchorsBatched == kAnchorsPerRow)
        flushAnchors();
}

void HistoryFile::flushAnchors()
{
    if (m_anchorsBatched == 0)
        return;
    // Table 0 in the key, as an action has one anchors table.
    Statement &anchors = cached(Use::Anchors, m_anchorAction, 0, [&] {
        return "INSERT INTO " + anchorsTable(m_anchorAction) + "(anchors) VALUES (?1)";
    });
    anchors.bindBlob(1, m_anchorBatch);
    anchors.run();
    m_anchorBatch.clear();
    m_anchorsBatched = 0;
}

// Writes what still waits, forgets the batches, then sets the counts. The order matters:
// dropUnwritten before the flushes would lose the last changes. Afterwards the action accepts no
// more changes or anchors.
void HistoryFile::finishAction(const ActionSummary &summary)
{
    if (summary.id == m_anchorAction)
        flushAnchors();
    for (auto &[key, batch] : m_batches) {
        if (key.first == summary.id)
            flushBatch(key.first, key.second, batch);
    }
    dropUnwritten(summary.id);
    if (!summary.inexact.empty()) {
        // Nothing of it can be taken back: its rows would only take room.
        m_statements.clear();
        // The description of the tables stays, so tablesOf still lists them for an inexact action,
        // while reading its changes or anchors fails because those tables are gone.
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
    // No reason is stored as NULL, not as empty text.
    counted.bind(6, summary.inexact.empty() ? Value{} : Value{summary.inexact});
    counted.run();
}

// Touches memory only and runs no statement, so it can be called while a failed transaction is
// being undone.
void HistoryFile::dropUnwritten(std::int64_t action) noexcept
{
    std::erase_if(m_batches, [action](const auto &entry) { return entry.first.first == action; });
    if (m_anchorAction == action) {
        // No action has id 0, as SQLite numbers them from 1, so addAnchor refuses anchors until
        // setAnchorFields is called again.
        m_anchorAction = 0;
        m_anchorBatch.clear();
        m_anchorsBatched = 0;
    }
}

// The tables are read in full first; then one prepared statement fetches the columns of each in
// turn.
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

// The sum over no rows is NULL, which std::get would reject, hence coalesce. Adding up the batch
// counts avoids decoding them.
std::int64_t HistoryFile::changeCount(std::int64_t action, std::int64_t table)
{
    return std::get<std::int64_t>(m_store.scalar("SELECT coalesce(sum(count), 0) FROM " + changesTable(action, table)));
}

// Looks for a batch whose bits differ from 4, the bit of Delete alone: one that mixes in an insert
// holds 5 and is found. A table with no batches gives true.
bool HistoryFile::onlyDeletes(std::int64_t action, std::int64_t table)
{
    const std::int64_t deletes = std::int64_t{1} << static_cast<int>(RowOp::Delete);
    return std::get<std::int64_t>(m_store.scalar("SELECT count(*) FROM " + changesTable(action, table) +
                                                 " WHERE ops <> " + std::to_string(deletes))) == 0;
}

void HistoryFile::forEachChange(std::int64_t action, std::int64_t table,
                                const std::function<void(const RecordedChange &)> &visit)
{
    Statement batches(m_store, "SELECT first, changes FROM " + changesTable(action, table) + " ORDER BY first");
    // The blob is viewed in place and holds only until the next step, which is why a
    // RecordedChange is valid during the visit alone.
    while (batches.step())
        decodeBatch(batches.columnInteger(0), batches.columnView(1).bytes, visit);
}

std::vector<Value> HistoryFile::valuesOf(std::int64_t action, std::int64_t table, std::int64_t seq, bool after)
{
    // The minus sign keeps this SELECT apart from flushBatch's INSERT for the same table in the
    // cache. It works because tables are numbered from 1, so the two keys cannot meet.
    Statement &batch = cached(Use::Batch, action, -table, [&] {
        return "SELECT first, changes FROM " + changesTable(action, table) +
               " WHERE first <= ?1 ORDER BY first DESC LIMIT 1";
    });
    batch.bindInteger(1, seq);
    std::optional<std::vector<Value>> values;
    if (batch.step()) {
        // The batch found is the last one that starts at or before seq: with batches at 0, 64 and
        // 128, change 70 is in the one at 64. The whole batch is walked, but only the wanted
        // change is unpacked.
        decodeBatch(batch.columnInteger(0), batch.columnView(1).bytes, [&](const RecordedChange &change) {
            if (change.seq() == seq)
                values = after ? change.after() : change.before();
        });
    }
    // Ends the read now, since a cached statement left on its row would hold the store's read
    // open.
    batch.reset();
    // Reached when seq is below the first change or beyond the last one written.
    if (!values)
        throw DatabaseError(0, "the record of changes lacks a row it lists");
    return *values;
}

std::vector<std::string> HistoryFile::anchorFields(std::int64_t action)
{
    Statement named(m_store, "SELECT anchor_fields FROM action WHERE id = ?1");
    named.bindInteger(1, action);
    std::vector<std::string> fields;
    // The column is NULL for an action without anchors; that and an unknown id both give an empty
    // list.
    if (named.step() && named.columnType(0) == StorageClass::Blob) {
        for (const Value &name : unpackValues(named.columnView(0).bytes))
            fields.push_back(toText(name));
    }
    return fields;
}

void HistoryFile::forEachAnchor(std::int64_t action,
                                const std::function<void(std::span<const Value>, std::span<const Value>)> &visit)
{
    const std::size_t fields = anchorFields(action).size();
    // Returns before the anchors table is named in a query, because an action without fields has
    // none.
    if (fields == 0)
        return;
    Statement width(m_store, "SELECT anchor_key FROM action WHERE id = ?1");
    width.bindInteger(1, action);
    const std::size_t identity = width.step() ? static_cast<std::size_t>(width.columnInteger(0)) : 0;
    if (identity == 0)
        throw DatabaseError(0, "the record of changes is damaged: its anchors name no row");
    // No order is asked for, so a visitor should not depend on one.
    Statement anchors(m_store, "SELECT anchors FROM " + anchorsTable(action));
    while (anchors.step()) {
        // Both spans passed to the visitor point into this vector, so they end with the row.
        const std::vector<Value> values = unpackValues(anchors.columnView(0).bytes);
        if (values.size() % (identity + fields) != 0)
            throw DatabaseError(0, "the record of changes is damaged: an anchor lacks values");
        const std::span<const Value> all(values);
        // With 1 identity value and 2 fields, a row of 6 values holds two anchors: value 0 with 1
        // and 2, then value 3 with 4 and 5.
        for (std::size_t at = 0; at < all.size(); at += identity + fields)
            visit(all.subspan(at, identity), all.subspan(at + identity, fields));
    }
}

} // namespace rowsifter::db
