/*
 * Records the rows that a write changes, with their values, by pairing two reports of each row.
 * Temporary AFTER triggers on the tables that the write can reach call an SQL function with the
 * row's old and new values, while a row change listener reports the row itself, its depth and its
 * row numbers. A reported row waits on a stack until its trigger's calls are complete, and then
 * the two are matched and handed to the receiver. Where the pairing fails, the capture becomes
 * inexact for good: it delivers nothing more but still counts rows by table and kind.
 */
#include "ChangeCapture.h"

#include "Database.h"
#include "DatabaseError.h"
#include "EngineCodes.h"
#include "Invariant.h"
#include "ReachableTables.h"

#include "db/sql/AsciiCase.h"
#include "db/sql/QuotedName.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <exception>
#include <new>
#include <unordered_map>

namespace rowsifter::db {

namespace {

// Trigger names start with this prefix too, but isWorkTable tests table names alone.
constexpr std::string_view kWorkTablePrefix = "rowsifter_";
constexpr const char *kTriggerPrefix = "rowsifter_capture_";
// The arguments before the values: table number, kind, chunk, old row number, new row number.
constexpr int kLeadingArguments = 5;

// Creating and dropping both loop over this list, so that each trigger made is also dropped.
constexpr std::array kKinds{ChangingRow::Kind::Insert, ChangingRow::Kind::Update, ChangingRow::Kind::Delete};

// The word serves both as the trigger's event and as the end of its name, as in
// rowsifter_capture_3_UPDATE, which dropTriggers must build again exactly.
const char *eventOf(ChangingRow::Kind kind)
{
    switch (kind) {
    case ChangingRow::Kind::Insert:
        return "INSERT";
    case ChangingRow::Kind::Update:
        return "UPDATE";
    case ChangingRow::Kind::Delete:
        return "DELETE";
    }
    return "DELETE";
}

// createTriggers and rowChanging must skip the same tables: a work table without triggers whose
// rows were still looked at would end the exact capture with NoTriggers.
bool isWorkTable(std::string_view schema, std::string_view table)
{
    return schema == "temp" && table.substr(0, kWorkTablePrefix.size()) == kWorkTablePrefix;
}

// The NUL between the names keeps pairs apart that would otherwise join to the same text, such as
// "ab" with "c" and "a" with "bc".
std::string lookupKey(std::string_view schema, std::string_view table)
{
    std::string key(schema);
    key += '\0';
    key += table;
    return key;
}

// The name under which a table's row number can be read, or empty: a column may have taken
// rowid, _rowid_ and oid.
std::string rowNumberName(const std::vector<std::string> &allColumns)
{
    // SQLite matches column names without regard to case, so a column "RowID" takes the first name
    // and "_rowid_" is returned. The list must include generated columns, since they hide a name
    // as well.
    for (const char *name : {"rowid", "_rowid_", "oid"}) {
        if (std::none_of(allColumns.begin(), allColumns.end(),
                         [name](const std::string &column) { return equalsIgnoringAsciiCase(column, name); }))
            return name;
    }
    return {};
}

} // namespace

// A table with capture triggers. m_tables owns it through a unique_ptr, so its address holds while
// the vector grows; m_byName, m_lastTable and the waiting rows keep plain pointers to it.
struct ChangeCapture::Table {
    CapturedTable facts;
    // The position in m_tables plus one. It is part of the trigger names and the first argument of
    // each call, which is how a call finds its table again.
    int number = 0;
    std::string rowNumber; // empty WITHOUT ROWID, or when columns hide every name of it
    std::optional<std::size_t> reported; // where m_reported counts its rows
};

// A row that the hook reported and whose triggers have not called yet.
struct ChangeCapture::Pending {
    const Table *table;
    ChangingRow::Kind kind;
    int depth;
    std::int64_t oldRowid;
    std::int64_t newRowid;
};

ChangeCapture::ChangeCapture(Database &database, ChangeReceiver &receiver, const std::string &schema,
                             const std::string &table)
    : m_database(database), m_receiver(receiver)
{
    // The database holds a single capture, and two would also clash over trigger names, since each
    // numbers its tables from 1.
    ROWSIFTER_INVARIANT(!m_database.changeCapture(), "one capture of changes at a time");
    createTriggers(schema, table);
    m_database.setChangeCapture(this);
    m_database.addRowChangeListener(*this);
    m_capturing = true;
}

ChangeCapture::~ChangeCapture()
{
    // Unregistering comes first, as the database must not keep a pointer to an object that is
    // going away. After a finish() that succeeded, m_triggersMade is false and nothing is dropped
    // twice.
    stop();
    if (m_triggersMade) {
        try {
            dropTriggers();
        } catch (...) {
            // The caller's transaction rolls back, and the triggers with it.
        }
    }
}

void ChangeCapture::stop() noexcept
{
    if (!m_capturing)
        return;
    // May be called again without effect. Triggers can outlive this call, and rowCaptured ignores
    // their calls once the flag is false.
    m_capturing = false;
    m_database.removeRowChangeListener(*this);
    m_database.setChangeCapture(nullptr);
}

void ChangeCapture::finish()
{
    stop();
    // With the write over, a row still waiting is one whose triggers never called, so the changes
    // delivered are not the whole story. The latest such row names the table in the cause.
    if (!m_pending.empty() && !m_inexact)
        giveUp(Inexact::Cause::NotReported, m_pending.back().table->facts.schema, m_pending.back().table->facts.name);
    dropTriggers();
}

void ChangeCapture::createTriggers(const std::string &schema, const std::string &table)
{
    Statement kind(m_database, "SELECT wr FROM pragma_table_list(?1) WHERE schema = ?2");
    Statement columns(m_database, "SELECT name, hidden FROM pragma_table_xinfo(?1, ?2) ORDER BY cid");
    for (const auto &[tableSchema, name] : reachableTables(m_database, schema, table)) {
        if (isWorkTable(tableSchema, name))
            continue;
        auto captured = std::make_unique<Table>();
        captured->facts.schema = tableSchema;
        captured->facts.name = name;
        kind.reset();
        kind.bindText(1, name);
        kind.bindText(2, tableSchema);
        captured->facts.withoutRowid = kind.step() && kind.columnInteger(0) != 0;
        // All names are needed to see which row number names are hidden, while the triggers pass
        // just the columns that are not generated.
        std::vector<std::string> allColumns;
        columns.reset();
        columns.bindText(1, name);
        columns.bindText(2, tableSchema);
        while (columns.step()) {
            allColumns.push_back(toText(columns.column(0)));
            if (columns.columnInteger(1) < 2) // 2 and 3: generated, computed from the others
                captured->facts.columns.push_back(allColumns.back());
        }
        if (!captured->facts.withoutRowid)
            captured->rowNumber = rowNumberName(allColumns);
        captured->number = static_cast<int>(m_tables.size()) + 1;
        m_tables.push_back(std::move(captured));
    }
    for (const std::unique_ptr<Table> &table : m_tables)
        m_byName.emplace(lookupKey(table->facts.schema, table->facts.name), table.get());
    // The value -1 reads the limit without changing it. A row with more values than one call can
    // take is split into chunks: with a limit of 100, a call carries 95 values, and an update of
    // 60 columns, 120 values, takes calls of 95 and 25.
    const int argumentLimit = sqlite3_limit(m_database.handle({}), SQLITE_LIMIT_FUNCTION_ARG, -1);
    const auto perCall = static_cast<std::size_t>(std::max(1, argumentLimit - kLeadingArguments));
    std::string script;
    for (const std::unique_ptr<Table> &table : m_tables) {
        const std::string on = QuotedName(table->facts.schema).sql() + "." + QuotedName(table->facts.name).sql();
        const std::string rowNumber = table->rowNumber.empty() ? "" : QuotedName(table->rowNumber).sql();
        for (const ChangingRow::Kind kind : kKinds) {
            const bool before = kind != ChangingRow::Kind::Insert;
            const bool after = kind != ChangingRow::Kind::Delete;
            std::vector<std::string> values;
            // Old values come before new ones, each side in the order of facts.columns. deliver
            // splits an update's values by this order, so the two must change together.
            for (const char *side : {"OLD.", "NEW."}) {
                if ((side[0] == 'O' && !before) || (side[0] == 'N' && !after))
                    continue;
                for (const std::string &column : table->facts.columns)
                    values.push_back(side + QuotedName(column).sql());
            }
            // NULL stands for a side that the event lacks or a row number that cannot be read;
            // deliver then leaves that number out of the comparison.
            const std::string oldRowid = before && !rowNumber.empty() ? "OLD." + rowNumber : "NULL";
            const std::string newRowid = after && !rowNumber.empty() ? "NEW." + rowNumber : "NULL";
            // The trigger has to be temporary: SQLite lets a TEMP trigger watch a table of another
            // schema, and the database's own schema stays unchanged.
            script += std::string("CREATE TEMP TRIGGER ") + kTriggerPrefix + std::to_string(table->number) + "_" +
                      eventOf(kind) + " AFTER " + eventOf(kind) + " ON " + on + " BEGIN ";
            // The chunk number lets rowCaptured see where a row starts and that its calls arrive
            // in order.
            for (std::size_t at = 0, chunk = 0; at < values.size(); at += perCall, ++chunk) {
                script += std::string("SELECT ") + Database::kCaptureFunction + "(" + std::to_string(table->number) +
                          ", " + std::to_string(static_cast<int>(kind)) + ", " + std::to_string(chunk) + ", " +
                          oldRowid + ", " + newRowid;
                for (std::size_t i = at; i < std::min(values.size(), at + perCall); ++i)
                    script += ", " + values[i];
                script += "); ";
            }
            script += "END;";
        }
    }
    m_triggersMade = true;
    m_database.execute(script);
}

void ChangeCapture::dropTriggers()
{
    // IF EXISTS because a rollback may have taken the triggers away already. The flag is cleared
    // after the script succeeds, so the destructor tries again if it throws.
    std::string script;
    for (const std::unique_ptr<Table> &table : m_tables) {
        for (const ChangingRow::Kind kind : kKinds)
            script += std::string("DROP TRIGGER IF EXISTS temp.") + kTriggerPrefix + std::to_string(table->number) +
                      "_" + eventOf(kind) + ";";
    }
    m_database.execute(script);
    m_triggersMade = false;
}

void ChangeCapture::giveUp(Inexact::Cause cause, const std::string &schema, const std::string &table)
{
    // The first cause is kept, since later mismatches may merely follow from it. Waiting rows are
    // discarded because nothing will be paired any more.
    if (!m_inexact)
        m_inexact = Inexact{cause, schema, table};
    m_pending.clear();
}

void ChangeCapture::count(const ChangingRow &row, const Table *table)
{
    // `slot` points at the table's own index into m_reported, or at a local copy of the one in
    // m_reportedOther. An empty slot means the first row of that table, which adds an entry, so
    // m_reported lists tables in the order they were first reported.
    std::optional<std::size_t> *slot = nullptr;
    std::optional<std::size_t> other;
    if (table) {
        slot = &m_tables[static_cast<std::size_t>(table->number - 1)]->reported;
    } else {
        const auto found = m_reportedOther.find(lookupKey(row.schema(), row.table()));
        if (found != m_reportedOther.end())
            other = found->second;
        slot = &other;
    }
    if (!*slot) {
        *slot = m_reported.size();
        m_reported.push_back({std::string(row.schema()), std::string(row.table())});
        if (!table)
            m_reportedOther.emplace(lookupKey(row.schema(), row.table()), **slot);
    }
    ++m_reported[**slot].byKind[static_cast<int>(row.kind())];
}

// Runs for a row before its triggers call, and leaves it waiting on m_pending. No exception may
// leave here, so a failure makes the capture inexact instead.
void ChangeCapture::rowChanging(const ChangingRow &row) noexcept
{
    if (isWorkTable(row.schema(), row.table()))
        return;
    try {
        // Writes often change many rows of one table in turn, and the remembered table saves
        // building a lookup key for each. After a miss it is null, and the next row is looked up
        // again.
        const Table *table = m_lastTable;
        if (!table || table->facts.name != row.table() || table->facts.schema != row.schema()) {
            const auto found = m_byName.find(lookupKey(row.schema(), row.table()));
            table = m_lastTable = found == m_byName.end() ? nullptr : found->second;
        }
        // Counting comes before the inexact check, so the counts go on after the values have been
        // given up.
        count(row, table);
        if (m_inexact)
            return;
        if (!table) {
            giveUp(Inexact::Cause::NoTriggers, std::string(row.schema()), std::string(row.table()));
            return;
        }
        // Depths on the stack strictly rise. With rows waiting at 0 and 1, a row at 2 is nested
        // and is pushed, while one at 1 or 0 shows that the waiting row at 1 was passed over.
        const int depth = row.depth();
        // A row reported before at this depth or deeper has had its turn: its triggers would
        // have called before the engine went on to this one.
        if (!m_pending.empty() && m_pending.back().depth >= depth) {
            giveUp(Inexact::Cause::NotReported, m_pending.back().table->facts.schema,
                   m_pending.back().table->facts.name);
            return;
        }
        // The side that an insert or a delete lacks gets 0, which is never compared, because the
        // trigger passes NULL for it.
        m_pending.push_back({table, row.kind(), depth, row.kind() == ChangingRow::Kind::Insert ? 0 : row.oldRowid(),
                             row.kind() == ChangingRow::Kind::Delete ? 0 : row.newRowid()});
    } catch (...) {
        giveUp(Inexact::Cause::NotReported, std::string(row.schema()), std::string(row.table()));
    }
}

// Gathers one row's values over one or more calls and delivers the row once they are complete. The
// buffers belong to the object and are reused from row to row.
void ChangeCapture::rowCaptured(sqlite3_context *context, int count, sqlite3_value **arguments) noexcept
{
    sqlite3_result_null(context);
    if (!m_capturing || m_inexact || count < kLeadingArguments)
        return;
    try {
        const auto number = sqlite3_value_int64(arguments[0]);
        const auto kind = static_cast<ChangingRow::Kind>(sqlite3_value_int(arguments[1]));
        const int chunk = sqlite3_value_int(arguments[2]);
        if (number < 1 || number > static_cast<std::int64_t>(m_tables.size()))
            return;
        const Table &table = *m_tables[static_cast<std::size_t>(number - 1)];
        if (chunk == 0) {
            m_bytes.clear();
            m_values.clear();
            m_offsets.clear();
            m_nextChunk = 0;
        }
        ROWSIFTER_INVARIANT(chunk == m_nextChunk, "a row's triggers call in order");
        ++m_nextChunk;
        for (int i = kLeadingArguments; i < count; ++i) {
            sqlite3_value *argument = arguments[i];
            ColumnView view;
            view.type = storageClassOf(sqlite3_value_type(argument));
            // An offset is kept for every value, even one without bytes, so that the next offset
            // marks where a text ends. The values 'ab', 7, 'cde' give offsets 0, 2, 2 over
            // "abcde", and the last runs from 2 to the end.
            m_offsets.push_back(m_bytes.size());
            if (view.type == StorageClass::Integer) {
                view.integer = sqlite3_value_int64(argument);
            } else if (view.type == StorageClass::Real) {
                view.real = sqlite3_value_double(argument);
            } else if (view.type == StorageClass::Text || view.type == StorageClass::Blob) {
                const void *data = view.type == StorageClass::Text ? static_cast<const void *>(sqlite3_value_text(argument))
                                                                   : sqlite3_value_blob(argument);
                // The size is asked for after the pointer: sqlite3_value_text may convert the text
                // to UTF-8, and the size must be that of the converted bytes. A null pointer with
                // a size above zero means that memory ran out.
                const auto size = static_cast<std::size_t>(sqlite3_value_bytes(argument));
                if (size > 0 && !data)
                    throw std::bad_alloc();
                m_bytes.append(static_cast<const char *>(data), size);
            }
            m_values.push_back(view);
        }
        const std::size_t columns = table.facts.columns.size();
        // An update of 60 columns is complete at 120 values, an insert or a delete at 60.
        const std::size_t expected = kind == ChangingRow::Kind::Update ? 2 * columns : columns;
        if (m_values.size() < expected)
            return; // more calls of this row's trigger follow
        // The texts and blobs into their places now that the bytes no longer move.
        for (std::size_t i = 0; i < m_values.size(); ++i) {
            ColumnView &view = m_values[i];
            if (view.type == StorageClass::Text || view.type == StorageClass::Blob) {
                const std::size_t end = i + 1 < m_offsets.size() ? m_offsets[i + 1] : m_bytes.size();
                view.bytes = std::string_view(m_bytes).substr(m_offsets[i], end - m_offsets[i]);
            }
        }
        const auto rowidOf = [&](int argument) -> std::optional<std::int64_t> {
            if (sqlite3_value_type(arguments[argument]) != SQLITE_INTEGER)
                return std::nullopt;
            return sqlite3_value_int64(arguments[argument]);
        };
        // INT64_MIN tells deliver that the trigger could not give the row number.
        deliver(table, kind, rowidOf(3).value_or(INT64_MIN), rowidOf(4).value_or(INT64_MIN));
    } catch (const std::bad_alloc &) {
        // Exceptions must not pass through the engine's C code. As an error of the SQL function,
        // they make the writing statement fail, and this covers what the receiver throws as well.
        sqlite3_result_error_nomem(context);
    } catch (const std::exception &error) {
        sqlite3_result_error(context, error.what(), -1);
    } catch (...) {
        sqlite3_result_error(context, "the changed row could not be recorded", -1);
    }
}

void ChangeCapture::deliver(const Table &table, ChangingRow::Kind kind, std::int64_t oldRowid, std::int64_t newRowid)
{
    // The row whose triggers call is the latest one reported and not yet paired: any other means
    // that a row the engine reported will never call.
    if (m_pending.empty()) {
        giveUp(Inexact::Cause::NotReported, table.facts.schema, table.facts.name);
        return;
    }
    // The top of the stack is copied because it is popped before the receiver runs. If another
    // trigger of an outer row fires first, the nested rows are delivered before the outer one.
    const Pending row = m_pending.back();
    const bool sameRow = row.table == &table && row.kind == kind &&
                         (oldRowid == INT64_MIN || oldRowid == row.oldRowid) &&
                         (newRowid == INT64_MIN || newRowid == row.newRowid);
    if (!sameRow) {
        // The cause names the table of the row that waited, as its report is the one left
        // unanswered.
        giveUp(Inexact::Cause::NotReported, row.table->facts.schema, row.table->facts.name);
        return;
    }
    m_pending.pop_back();
    const std::span<const ColumnView> values(m_values);
    const std::size_t columns = table.facts.columns.size();
    const std::span<const ColumnView> none;
    // Depth and row numbers come from the listener's report, so they are there even when columns
    // hide the row number from the trigger. The value spans point into m_values and m_bytes, which
    // the next row's first call clears, so a receiver must copy what it wants to keep.
    const CapturedChange change{table.facts,
                                kind,
                                row.depth,
                                row.oldRowid,
                                row.newRowid,
                                kind == ChangingRow::Kind::Insert ? none : values.first(columns),
                                kind == ChangingRow::Kind::Delete  ? none
                                : kind == ChangingRow::Kind::Insert ? values.first(columns)
                                                                    : values.subspan(columns, columns)};
    m_receiver.changeCaptured(change);
}

} // namespace rowsifter::db
