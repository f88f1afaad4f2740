#include "TFDQuery.h"

#include "db/sql/AsciiCase.h"
#include "db/engine/DatabaseError.h"
#include "db/engine/Invariant.h"
#include "RowChange.h"
#include "db/sql/SqlTokenizer.h"
#include "db/engine/Statement.h"

#include <algorithm>
#include <limits>

namespace rowsifter::db {

namespace {

constexpr const char *kEmptyCommand = "Command text must not be empty";
constexpr const char *kCannotExecuteQuery =
    "Cannot execute a command that returns a result set. Use Open for such commands";
// Said after the statements have run: a DROP, a PRAGMA that sets a value or a VACUUM has done
// its work, and the user must not take the error for "nothing happened".
constexpr const char *kNoResultSet = "The command was carried out and any change it made stays, but it returns no "
                                     "result set to show. Such commands are executed (ExecSQL), not opened";

// The first word of a statement text after blanks and comments, in upper case ("" if none).
std::string leadingKeyword(std::string_view sql)
{
    const Token first = Tokenizer(sql).next();
    return first.kind == Token::Word ? asciiUpper(first.text) : std::string();
}

// Queries by their leading keyword; a WITH counts when it leads to a SELECT, which is the only
// form of WITH that cannot change the database.
bool isQuery(const Statement &statement)
{
    const std::string keyword = leadingKeyword(statement.sql());
    if (keyword == "SELECT" || keyword == "EXPLAIN" || keyword == "VALUES")
        return true;
    return keyword == "WITH" && statement.readOnly();
}

// A statement text ready to be wrapped as a subquery: a trailing ";" dropped.
std::string asSubquery(std::string sql)
{
    while (!sql.empty() && (isAsciiSpace(sql.back()) || sql.back() == ';'))
        sql.pop_back();
    return sql;
}

std::int64_t asCount(const Value &value)
{
    if (const auto *integer = std::get_if<std::int64_t>(&value))
        return *integer;
    if (isNull(value))
        return 0;
    throw DatabaseError(0, "record count is not an integer");
}

// Rows the grid's cache holds at most: about 80 packets around what the user looks at.
constexpr std::size_t kGridCacheRows = 4000;

} // namespace

TFDQuery::TFDQuery(TFDConnection &connection) : m_connection(&connection), m_sql([this] {
    Close();
    m_recordCountSql.clear();
})
{
    m_connection->attach(*this);
}

TFDQuery::~TFDQuery()
{
    Close();
    if (m_connection)
        m_connection->detach(*this);
}

TFDConnection &TFDQuery::Connection() const
{
    if (!m_connection)
        throw DatabaseError(0, "the query has no connection");
    return *m_connection;
}

void TFDQuery::SetConnection(TFDConnection &connection)
{
    if (m_connection == &connection)
        return;
    Close();
    if (m_connection)
        m_connection->detach(*this);
    m_connection = &connection;
    m_connection->attach(*this);
}

void TFDQuery::SetRecordCountSQL(std::string sql)
{
    // A count set while a result set is open, or before the text it counts, would be taken
    // for the count of another statement.
    ROWSIFTER_INVARIANT(!Active() && m_sql.Count() > 0, "SetRecordCountSQL after the statement text, before Open");
    m_recordCountSql = std::move(sql);
}

void TFDQuery::Open()
{
    if (Active())
        return;
    const std::string text = m_sql.Text();
    if (isAsciiBlank(text))
        throw DatabaseError(0, kEmptyCommand);
    beginRun();
    bool anyStatement = false;
    const bool opened = openFirstResult(text, /*skipWrites=*/false, anyStatement);
    if (!anyStatement) // comments only
        throw DatabaseError(0, kEmptyCommand);
    if (!opened)
        throw DatabaseError(0, kNoResultSet);
}

void TFDQuery::beginRun()
{
    m_statementsRun = 0;
    m_statementsCompleted = 0;
    m_completedChanges = false;
    m_unrunText.clear();
}

void TFDQuery::statementBegins()
{
    ++m_statementsRun;
    if (m_statementObserver)
        m_statementObserver(m_statementsRun);
}

void TFDQuery::statementCompleted(const Statement &statement)
{
    ++m_statementsCompleted;
    m_completedChanges = m_completedChanges || !statement.readOnly();
}

bool TFDQuery::openFirstResult(const std::string &text, bool skipWrites, bool &anyStatement)
{
    bool opened = false;
    const std::size_t read = Statement::forEachIn(Connection(), text, [&](Statement &statement) {
        anyStatement = true;
        if (skipWrites && !statement.readOnly())
            return true;
        statementBegins();
        if (statement.columnCount() == 0) {
            statement.run();
            statementCompleted(statement);
            return true;
        }
        const bool readOnly = statement.readOnly();
        openOn(std::move(statement));
        ++m_statementsCompleted;
        m_completedChanges = m_completedChanges || !readOnly;
        opened = true;
        return false;
    });
    m_unrunText = text.substr(read);
    return opened;
}

void TFDQuery::openOn(Statement statement)
{
    const std::size_t maxRows = m_fetchOptions.Unidirectional ? m_fetchOptions.RowsetSize : kGridCacheRows;
    auto result = std::make_unique<ResultSet>(Connection(), std::move(statement), m_fetchOptions.RowsetSize, maxRows,
                                              m_fetchOptions.Unidirectional);
    result->fetchMore(m_fetchOptions.RowsetSize);
    adopt(std::move(result));
}

void TFDQuery::adopt(std::unique_ptr<ResultSet> result)
{
    // Rows that edits wrote may come again in a later packet (a new row at the end of a scan, a
    // row whose key moved it ahead): the grid shows them where the user put them.
    result->cursor().setHeld(
        [this](const Row &row, std::optional<std::int64_t> key) { return m_written.held(row, key); });
    m_written.forget();
    notify(DataSetEvent::AboutToReset);
    m_result = std::move(result);
    m_recordCount.reset();
    m_rowsChangedByTriggers = 0;
    m_target.reset();
    m_editor.end();
    m_current = 0;
    m_bof = true;
    m_eof = m_result->fetchedCount() == 0;
    m_result->cursor().pin(0);
    notify(DataSetEvent::Opened);
}

void TFDQuery::ExecSQL(const ExecutedRows &rows)
{
    Close();
    const std::string text = m_sql.Text();
    if (isAsciiBlank(text))
        throw DatabaseError(0, kEmptyCommand);
    beginRun();
    bool first = true;
    const std::size_t read = Statement::forEachIn(Connection(), text, [&](Statement &statement) {
        if (first && isQuery(statement))
            throw DatabaseError(0, kCannotExecuteQuery);
        first = false;
        statementBegins();
        const int columns = statement.columnCount();
        if (columns == 0) {
            statement.run();
            statementCompleted(statement);
            return true;
        }
        if (rows.columns) {
            std::vector<std::string> names;
            for (int i = 0; i < columns; ++i)
                names.push_back(statement.columnName(i));
            rows.columns(names);
        }
        while (statement.step()) {
            if (!rows.row)
                continue;
            Row row;
            row.reserve(static_cast<std::size_t>(columns));
            for (int i = 0; i < columns; ++i)
                row.push_back(statement.column(i));
            rows.row(row);
        }
        statementCompleted(statement);
        return false;
    });
    m_unrunText = text.substr(read);
    if (first) // comments only
        throw DatabaseError(0, kEmptyCommand);
}

void TFDQuery::Close() noexcept
{
    // A pending change goes unwritten with the rows it belongs to; the cache gives its memory back.
    release();
}

std::unique_ptr<ResultSet> TFDQuery::release() noexcept
{
    if (!m_result)
        return nullptr;
    notify(DataSetEvent::AboutToReset);
    std::unique_ptr<ResultSet> released = std::move(m_result);
    m_written.forget();
    m_recordCount.reset();
    m_rowsChangedByTriggers = 0;
    m_target.reset();
    m_editor.end();
    m_current = 0;
    m_bof = true;
    m_eof = true;
    notify(DataSetEvent::Closed);
    return released;
}

const Row &TFDQuery::RowAt(std::size_t position)
{
    if (m_editor.state() != DataSetState::Browse && position == m_current)
        return m_editor.row();
    if (RowsLent()) {
        if (const Row *held = m_result->cursor().heldRow(position))
            return *held;
        refuseWhileLent();
    }
    return m_result->row(position);
}

const Row *TFDQuery::HeldRowAt(std::size_t position)
{
    if (!m_result || position >= m_result->fetchedCount())
        return nullptr;
    if (m_editor.state() != DataSetState::Browse && position == m_current)
        return &m_editor.row();
    return m_result->cursor().heldRow(position);
}

void TFDQuery::refuseWhileLent() const
{
    if (RowsLent())
        throw DatabaseError(0, "the rows are being read");
}

SourceLoan TFDQuery::lent(SourceLoan loan)
{
    // The grid and the navigator learn that the rows are read elsewhere now.
    notify(DataSetEvent::StateChanged);
    return loan;
}

SourceLoan TFDQuery::LendRowsAhead(bool toEnd)
{
    ROWSIFTER_INVARIANT(ReadsSlowly() && !RowsLent() && m_editor.state() == DataSetState::Browse,
                        "rows are lent from a result that reads slowly, while browsing");
    return lent(m_result->cursor().lendAhead(toEnd ? SourceLoan::kToEnd : m_fetchOptions.RowsetSize));
}

SourceLoan TFDQuery::LendRowsAround(std::size_t position)
{
    ROWSIFTER_INVARIANT(ReadsSlowly() && !RowsLent() && m_editor.state() == DataSetState::Browse,
                        "rows are lent from a result that reads slowly, while browsing");
    return lent(m_result->cursor().lendAround(position));
}

void TFDQuery::TakeRowsBack(SourceLoan loan)
{
    if (!m_result || !m_result->cursor().lentAs(loan))
        return;
    const std::size_t before = m_result->fetchedCount();
    m_result->cursor().takeBack(std::move(loan));
    const std::size_t fetched = m_result->fetchedCount();
    if (fetched < before) {
        // The statement yields fewer rows than it did: those past its end are gone.
        m_current = fetched == 0 ? 0 : std::min(m_current, fetched - 1);
        m_eof = m_eof || fetched == 0;
        notify(DataSetEvent::DataChanged);
    } else {
        notify(DataSetEvent::RowsFetched);
    }
    notify(DataSetEvent::StateChanged);
}

std::int64_t TFDQuery::RecordCount()
{
    refuseWhileLent();
    if (!m_result)
        return 0;
    QueryCursor &cursor = m_result->cursor();
    if (!cursor.total() && !m_recordCount) {
        // The rows the statement yields now, less those written here (they are in the table and
        // shown where the user put them), plus the rows shown that the table does not hold yet.
        const auto held = static_cast<std::int64_t>(m_written.heldCount());
        m_recordCount = std::max<std::int64_t>(0, countRows() - held) + static_cast<std::int64_t>(cursor.localRows());
        cursor.setTotal(static_cast<std::size_t>(*m_recordCount));
    }
    if (const auto total = cursor.total())
        return static_cast<std::int64_t>(*total);
    return *m_recordCount;
}

void TFDQuery::countBeforeWriting()
{
    if (CanFetchMore())
        RecordCount();
}

std::int64_t TFDQuery::countRows()
{
    TFDConnection &connection = Connection();
    if (!m_recordCountSql.empty())
        return asCount(connection.ExecSQLScalar(m_recordCountSql));

    if (!m_result->readOnly()) {
        // Running a changing statement (DELETE ... RETURNING) again would change the data again.
        FetchAll();
        return static_cast<std::int64_t>(m_result->fetchedCount());
    }

    // A count reads every page of a large table once: it must not leave them all in memory,
    // while the grid holds only a few packets.
    std::int64_t count = 0;
    connection.WithSmallCache([&] {
        std::optional<Statement> counting;
        try {
            // The engine flattens this into a plain count of the statement's rows.
            counting.emplace(connection, "SELECT count(*) FROM (\n" + asSubquery(m_result->sql()) + "\n)");
        } catch (const DatabaseError &) {
            // Not every read-only statement can stand in a subquery (PRAGMA, EXPLAIN): it runs
            // again on its own below. Every error of running a count is the caller's to see.
        }
        if (counting) {
            counting->step();
            count = asCount(counting->column(0));
            return;
        }
        Statement again(connection, m_result->sql());
        while (again.step())
            ++count;
    });
    return count;
}

std::size_t TFDQuery::fetch(std::size_t maxRows)
{
    if (!CanFetchMore())
        return 0;
    const std::size_t before = m_result->fetchedCount();
    try {
        if (maxRows == std::numeric_limits<std::size_t>::max())
            m_result->fetchAll();
        else
            m_result->fetchMore(maxRows);
    } catch (...) {
        // The rows read before the failure stay in the result set; the views must know them.
        if (m_result->fetchedCount() > before)
            notify(DataSetEvent::RowsFetched);
        throw;
    }
    const std::size_t fetched = m_result->fetchedCount() - before;
    if (fetched > 0)
        notify(DataSetEvent::RowsFetched);
    return fetched;
}

std::size_t TFDQuery::FetchNext()
{
    return fetch(m_fetchOptions.RowsetSize);
}

std::size_t TFDQuery::FetchAll()
{
    return fetch(std::numeric_limits<std::size_t>::max());
}

OpenResult TFDQuery::TakeResult()
{
    OpenResult taken;
    if (!m_result)
        return taken;
    taken.sql = m_sql.Text();
    taken.recordCountSql = m_recordCountSql;
    if (const auto total = m_result->cursor().total())
        taken.recordCount = static_cast<std::int64_t>(*total);
    else
        taken.recordCount = m_recordCount;
    taken.result = release();
    // The rows it holds are no longer this query's to hold back.
    taken.result->cursor().setHeld({});
    return taken;
}

void TFDQuery::InstallResult(OpenResult taken)
{
    m_sql.SetOneLine(taken.sql); // closes what is open, and forgets the count statement
    if (!taken.result)
        return;
    m_recordCountSql = std::move(taken.recordCountSql);
    adopt(std::move(taken.result));
    m_recordCount = taken.recordCount;
}

void TFDQuery::ReleaseStatement()
{
    if (m_result && m_result->cursor().holdsStatement())
        m_result->cursor().releaseStatement();
}

void TFDQuery::beforeRollback()
{
    // Rows that can be read again need nothing kept: the roll-back leaves them as they were.
    if (!m_result || !m_result->cursor().holdsStatement())
        return;
    const std::size_t before = m_result->fetchedCount();
    try {
        m_result->detach();
    } catch (...) {
        if (m_result->fetchedCount() > before)
            notify(DataSetEvent::RowsFetched);
        throw;
    }
    if (m_result->fetchedCount() > before)
        notify(DataSetEvent::RowsFetched);
}

void TFDQuery::moved()
{
    m_result->cursor().pin(m_current);
    notify(DataSetEvent::CurrentChanged);
}

void TFDQuery::First()
{
    if (!m_result)
        return;
    CheckBrowseMode();
    m_current = 0;
    m_bof = true;
    m_eof = m_result->fetchedCount() == 0;
    moved();
}

void TFDQuery::Prior()
{
    if (!m_result)
        return;
    CheckBrowseMode();
    m_eof = false;
    if (m_current > 0 && m_result->fetchedCount() > 0) {
        --m_current;
        m_bof = false;
    } else {
        m_bof = true;
    }
    moved();
}

void TFDQuery::Next()
{
    if (!m_result)
        return;
    CheckBrowseMode();
    // Past the rows fetched only: moving among them reads nothing.
    const bool atFetchedEnd = m_current + 1 >= m_result->fetchedCount();
    if (atFetchedEnd)
        refuseWhileLent();
    m_bof = false;
    if (atFetchedEnd)
        FetchNext();
    if (m_current + 1 < m_result->fetchedCount()) {
        ++m_current;
        m_eof = false;
    } else {
        m_eof = true;
    }
    moved();
}

void TFDQuery::Last()
{
    refuseWhileLent();
    if (!m_result)
        return;
    CheckBrowseMode();
    // Read by key, the count tells where the last rows stand: they are read directly, nothing
    // between them and the rows read so far.
    if (m_result->readsByKey() && CanFetchMore())
        RecordCount();
    FetchAll();
    const std::size_t count = m_result->fetchedCount();
    m_current = count == 0 ? 0 : count - 1;
    m_eof = true;
    m_bof = count == 0;
    moved();
}

void TFDQuery::MoveTo(std::size_t row)
{
    if (!m_result || row == m_current || row >= m_result->fetchedCount())
        return;
    if (m_editor.state() == DataSetState::Insert && !m_editor.modified()) {
        // The unchanged new row goes, and the rows after it move up by one.
        const std::size_t dropped = m_current;
        Cancel();
        if (row > dropped)
            --row;
    }
    CheckBrowseMode();
    m_current = row;
    m_bof = false;
    m_eof = false;
    moved();
}

const EditTarget &TFDQuery::target()
{
    if (!m_target)
        m_target = editTargetOf(Connection(), *m_result);
    return *m_target;
}

bool TFDQuery::FieldWritable(std::size_t column)
{
    if (!m_result || column >= m_result->columns().size() || RowsLent())
        return false;
    try {
        return target().columns[column].written;
    } catch (const DatabaseError &) {
        return false; // the definition cannot be read now; a post would say why
    }
}

std::string TFDQuery::FieldReadOnlyReason(std::size_t column)
{
    if (!m_result || column >= m_result->columns().size() || RowsLent())
        return {};
    try {
        return target().readOnlyReasonOf(column);
    } catch (const DatabaseError &error) {
        return error.what();
    }
}

void TFDQuery::CheckBrowseMode()
{
    if (m_editor.state() == DataSetState::Browse)
        return;
    if (m_editor.modified())
        Post();
    else
        Cancel();
}

void TFDQuery::endEditing()
{
    m_editor.end();
    notify(DataSetEvent::StateChanged);
}

void TFDQuery::Edit()
{
    refuseWhileLent();
    if (!m_result || m_editor.state() != DataSetState::Browse || m_result->fetchedCount() == 0)
        return;
    m_editor.beginEdit(m_result->row(m_current));
    notify(DataSetEvent::StateChanged);
}

void TFDQuery::insertAt(std::size_t row)
{
    refuseWhileLent();
    notify(DataSetEvent::AboutToReset);
    const std::size_t columns = m_result->columns().size();
    m_result->cursor().insertLocal(row, Row(columns));
    if (m_recordCount)
        ++*m_recordCount;
    m_current = row;
    m_bof = false;
    m_eof = false;
    m_editor.beginInsert(columns);
    m_result->cursor().pin(m_current);
    notify(DataSetEvent::DataChanged);
    notify(DataSetEvent::StateChanged);
}

void TFDQuery::Insert()
{
    if (!m_result)
        return;
    CheckBrowseMode();
    insertAt(m_result->fetchedCount() == 0 ? 0 : m_current);
}

void TFDQuery::Append()
{
    if (!m_result)
        return;
    CheckBrowseMode();
    Last();
    insertAt(m_result->fetchedCount());
}

void TFDQuery::SetFieldValue(std::size_t column, Value value)
{
    refuseWhileLent();
    if (!m_result || column >= m_result->columns().size())
        throw DatabaseError(0, "no such field");
    if (!FieldWritable(column)) {
        const std::string reason = FieldReadOnlyReason(column);
        throw DatabaseError(0, !reason.empty() ? reason
                                               : "Field '" + m_result->columns()[column].name + "' cannot be modified");
    }
    if (m_editor.state() == DataSetState::Browse) {
        if (m_result->fetchedCount() == 0)
            insertAt(0);
        else
            Edit();
    }
    m_editor.setValue(column, std::move(value));
    notify(DataSetEvent::RowChanged);
}

void TFDQuery::Post()
{
    refuseWhileLent();
    if (!m_result || m_editor.state() == DataSetState::Browse)
        return;
    QueryCursor &cursor = m_result->cursor();
    const bool inserting = m_editor.state() == DataSetState::Insert;
    if (!inserting && !m_editor.modified()) {
        endEditing();
        return;
    }
    countBeforeWriting();
    // Where rows are read by key, the row is found by its number.
    const std::optional<std::int64_t> oldKey =
        m_result->readsByKey() && !inserting ? cursor.keyAt(m_current) : std::nullopt;
    std::optional<WrittenRow> written = m_editor.post(Connection(), target(), oldKey);
    if (written) {
        m_written.place(Connection(), target(), *m_result, m_current, std::move(written->values), written->rowNumber);
        notify(DataSetEvent::RowChanged);
    }
    endEditing();
    if (written)
        followTriggers(written->others);
}

void TFDQuery::Cancel()
{
    if (!m_result || m_editor.state() == DataSetState::Browse)
        return;
    if (m_editor.state() == DataSetState::Edit) {
        m_editor.end();
        notify(DataSetEvent::RowChanged);
        notify(DataSetEvent::StateChanged);
        return;
    }
    m_editor.end();
    removeCurrentRow();
    if (m_recordCount)
        --*m_recordCount;
    notify(DataSetEvent::StateChanged);
}

void TFDQuery::removeCurrentRow()
{
    notify(DataSetEvent::AboutToReset);
    m_result->cursor().remove(m_current);
    const std::size_t count = m_result->fetchedCount();
    if (m_current >= count)
        m_current = count == 0 ? 0 : count - 1;
    m_bof = count == 0 || m_current == 0;
    m_eof = count == 0 || (m_current + 1 == count && !m_result->canFetchMore());
    m_result->cursor().pin(m_current);
    notify(DataSetEvent::DataChanged);
}

void TFDQuery::Delete()
{
    refuseWhileLent();
    if (!m_result || m_result->fetchedCount() == 0)
        return;
    if (m_editor.state() == DataSetState::Insert) {
        Cancel();
        return;
    }
    const Row oldValues = m_editor.state() == DataSetState::Edit ? m_editor.oldValues() : m_result->row(m_current);
    countBeforeWriting();
    const TriggeredRows others = deleteRow(Connection(), target(), oldValues,
                                           m_result->readsByKey() ? m_result->cursor().keyAt(m_current) : std::nullopt);
    if (m_recordCount)
        --*m_recordCount;
    m_editor.end();
    removeCurrentRow();
    notify(DataSetEvent::StateChanged);
    followTriggers(others);
}

void TFDQuery::followTriggers(const TriggeredRows &others)
{
    if (others.empty())
        return;
    if (m_result->readsByKey())
        notify(DataSetEvent::AboutToReset);
    const WrittenRows::Followed followed = m_written.follow(*m_result, m_current, others);
    if (followed.rowsMoved) {
        if (m_recordCount)
            *m_recordCount += followed.countChange;
        const std::size_t count = m_result->fetchedCount();
        m_current = followed.current;
        m_bof = count == 0 || m_current == 0;
        m_eof = count == 0 || (m_current + 1 == count && !m_result->canFetchMore());
        m_result->cursor().pin(m_current);
        notify(DataSetEvent::DataChanged);
    }
    if (followed.unfollowed > 0) {
        m_rowsChangedByTriggers += followed.unfollowed;
        notify(DataSetEvent::OtherRowsChanged);
    }
}

void TFDQuery::Refresh()
{
    refuseWhileLent();
    if (!m_result)
        return;
    CheckBrowseMode();
    const std::size_t position = m_current;
    // The key values of the current row, to find it again.
    std::vector<std::pair<std::size_t, Value>> key;
    if (m_result->fetchedCount() > 0) {
        try {
            const EditTarget &columns = target();
            const Row &current = m_result->row(m_current);
            for (std::size_t i = 0; i < columns.columns.size(); ++i) {
                if (columns.columns[i].key)
                    key.emplace_back(i, current[i]);
            }
        } catch (const DatabaseError &) {
            // Without the table's definition the position must do.
        }
    }
    // A REPLACE ... RETURNING shown in the grid must not add a row at every refresh.
    beginRun();
    bool anyStatement = false;
    if (!openFirstResult(m_sql.Text(), /*skipWrites=*/true, anyStatement))
        return; // nothing to read again without writing: the rows stay as they are
    const auto matches = [&](const Row &row) {
        return std::all_of(key.begin(), key.end(), [&](const auto &column) { return row[column.first] == column.second; });
    };
    // A packet read by key or from a copy is a statement of its own, too short for the engine's
    // progress check to see an interrupt: a search through millions of rows looks for it here.
    const auto fetchUnlessInterrupted = [this] {
        Connection().ThrowIfInterrupted();
        return FetchNext();
    };
    std::optional<std::size_t> found;
    if (!key.empty()) {
        std::size_t row = 0;
        do {
            for (; row < m_result->fetchedCount() && !found; ++row) {
                if (matches(m_result->row(row)))
                    found = row;
            }
        } while (!found && fetchUnlessInterrupted() > 0);
    }
    if (!found) {
        while (m_result->fetchedCount() <= position && fetchUnlessInterrupted() > 0) {
        }
        const std::size_t count = m_result->fetchedCount();
        found = count == 0 ? 0 : std::min(position, count - 1);
    }
    m_current = *found;
    const std::size_t count = m_result->fetchedCount();
    m_bof = m_current == 0;
    m_eof = count == 0 || (m_current + 1 == count && !m_result->canFetchMore());
    moved();
}

void TFDQuery::AddObserver(DataSetObserver &observer)
{
    m_observers.add(observer);
}

void TFDQuery::RemoveObserver(DataSetObserver &observer)
{
    m_observers.remove(observer);
}

} // namespace rowsifter::db
