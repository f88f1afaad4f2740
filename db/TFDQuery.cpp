#include "TFDQuery.h"

#include "AsciiCase.h"
#include "DatabaseError.h"
#include "Invariant.h"
#include "RowChange.h"
#include "SqlTokenizer.h"
#include "Statement.h"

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
    bool anyStatement = false;
    bool opened = false;
    Statement::forEachIn(Connection(), text, [&](Statement &statement) {
        anyStatement = true;
        if (statement.columnCount() == 0) {
            statement.run();
            return true;
        }
        openOn(std::move(statement));
        opened = true;
        return false;
    });
    if (!anyStatement) // comments only
        throw DatabaseError(0, kEmptyCommand);
    if (!opened)
        throw DatabaseError(0, kNoResultSet);
}

bool TFDQuery::reopenWithoutWrites()
{
    bool opened = false;
    Statement::forEachIn(Connection(), m_sql.Text(), [&](Statement &statement) {
        // A REPLACE ... RETURNING shown in the grid must not add a row at every refresh.
        if (!statement.readOnly())
            return true;
        if (statement.columnCount() == 0) {
            statement.run();
            return true;
        }
        openOn(std::move(statement));
        opened = true;
        return false;
    });
    return opened;
}

void TFDQuery::openOn(Statement statement)
{
    auto result = std::make_unique<ResultSet>(std::move(statement));
    // Rows that edits wrote while the statement was still being read may come again in a later
    // packet (a new row at the end of a scan, a row whose key moved it ahead): the grid holds them.
    result->skipWhenFetched([this](const Row &row) { return holdsAlready(row); });
    m_heldIdentities.clear();
    m_identityColumns.clear();
    result->fetchMore(m_fetchOptions.RowsetSize);
    notify(DataSetEvent::AboutToReset);
    m_result = std::move(result);
    m_recordCount.reset();
    m_target.reset();
    m_state = DataSetState::Browse;
    m_modified = false;
    m_current = 0;
    m_bof = true;
    m_eof = m_result->rows().empty();
    notify(DataSetEvent::Opened);
}

void TFDQuery::ExecSQL()
{
    Close();
    const std::string text = m_sql.Text();
    if (isAsciiBlank(text))
        throw DatabaseError(0, kEmptyCommand);
    bool first = true;
    Statement::forEachIn(Connection(), text, [&first](Statement &statement) {
        if (first && isQuery(statement))
            throw DatabaseError(0, kCannotExecuteQuery);
        first = false;
        statement.run();
        return statement.columnCount() == 0;
    });
    if (first) // comments only
        throw DatabaseError(0, kEmptyCommand);
}

void TFDQuery::Close() noexcept
{
    if (!m_result)
        return;
    notify(DataSetEvent::AboutToReset);
    // A pending change goes unwritten with the rows it belongs to.
    m_result.reset();
    m_heldIdentities.clear();
    m_identityColumns.clear();
    m_recordCount.reset();
    m_target.reset();
    m_state = DataSetState::Browse;
    m_modified = false;
    m_current = 0;
    m_bof = true;
    m_eof = true;
    notify(DataSetEvent::Closed);
}

std::int64_t TFDQuery::RecordCount()
{
    if (!m_result)
        return 0;
    if (!m_result->canFetchMore())
        return static_cast<std::int64_t>(m_result->fetchedCount());
    if (!m_recordCount)
        m_recordCount = countRows();
    return *m_recordCount;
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
    // while the grid holds only its first packet.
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
    if (m_fetchOptions.Unidirectional && CanFetchMore())
        m_result->discardHeldRows();
    return fetch(m_fetchOptions.RowsetSize);
}

std::size_t TFDQuery::FetchAll()
{
    return fetch(std::numeric_limits<std::size_t>::max());
}

void TFDQuery::beforeRollback()
{
    if (!CanFetchMore())
        return;
    try {
        FetchAll();
    } catch (...) {
        m_result->detach();
        throw;
    }
}

void TFDQuery::First()
{
    if (!m_result)
        return;
    checkBrowseMode();
    m_current = 0;
    m_bof = true;
    m_eof = m_result->rows().empty();
    notify(DataSetEvent::CurrentChanged);
}

void TFDQuery::Prior()
{
    if (!m_result)
        return;
    checkBrowseMode();
    m_eof = false;
    if (m_current > 0 && !m_result->rows().empty()) {
        --m_current;
        m_bof = false;
    } else {
        m_bof = true;
    }
    notify(DataSetEvent::CurrentChanged);
}

void TFDQuery::Next()
{
    if (!m_result)
        return;
    checkBrowseMode();
    m_bof = false;
    if (m_current + 1 >= m_result->fetchedCount())
        FetchNext();
    if (m_current + 1 < m_result->fetchedCount()) {
        ++m_current;
        m_eof = false;
    } else {
        m_eof = true;
    }
    notify(DataSetEvent::CurrentChanged);
}

void TFDQuery::Last()
{
    if (!m_result)
        return;
    checkBrowseMode();
    FetchAll();
    const std::size_t count = m_result->fetchedCount();
    m_current = count == 0 ? 0 : count - 1;
    m_eof = true;
    m_bof = count == 0;
    notify(DataSetEvent::CurrentChanged);
}

void TFDQuery::MoveTo(std::size_t row)
{
    if (!m_result || row == m_current || row >= m_result->fetchedCount())
        return;
    if (m_state == DataSetState::Insert && !m_modified) {
        // The unchanged new row goes, and the rows after it move up by one.
        const std::size_t dropped = m_current;
        Cancel();
        if (row > dropped)
            --row;
    }
    checkBrowseMode();
    m_current = row;
    m_bof = false;
    m_eof = false;
    notify(DataSetEvent::CurrentChanged);
}

const EditTarget &TFDQuery::target()
{
    if (!m_target)
        m_target = editTargetOf(Connection(), *m_result);
    return *m_target;
}

bool TFDQuery::FieldWritable(std::size_t column)
{
    if (!m_result || column >= m_result->columns().size())
        return false;
    try {
        return target().columns[column].written;
    } catch (const DatabaseError &) {
        return false; // the definition cannot be read now; a post would say why
    }
}

Row &TFDQuery::currentRow()
{
    return m_result->mutableRows()[m_current - m_result->firstHeldRow()];
}

void TFDQuery::checkBrowseMode()
{
    if (m_state == DataSetState::Browse)
        return;
    if (m_modified)
        Post();
    else
        Cancel();
}

void TFDQuery::endEditing()
{
    m_state = DataSetState::Browse;
    m_modified = false;
    m_oldValues.clear();
    m_given.clear();
    notify(DataSetEvent::StateChanged);
}

void TFDQuery::Edit()
{
    if (!m_result || m_state != DataSetState::Browse || m_result->rows().empty())
        return;
    m_oldValues = currentRow();
    m_state = DataSetState::Edit;
    m_modified = false;
    notify(DataSetEvent::StateChanged);
}

void TFDQuery::insertAt(std::size_t row)
{
    notify(DataSetEvent::AboutToReset);
    auto &rows = m_result->mutableRows();
    rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(row - m_result->firstHeldRow()),
                Row(m_result->columns().size()));
    m_current = row;
    m_bof = false;
    m_eof = false;
    m_state = DataSetState::Insert;
    m_modified = false;
    m_given.assign(m_result->columns().size(), false);
    notify(DataSetEvent::DataChanged);
    notify(DataSetEvent::StateChanged);
}

void TFDQuery::Insert()
{
    if (!m_result)
        return;
    checkBrowseMode();
    insertAt(m_result->rows().empty() ? m_result->fetchedCount() : m_current);
}

void TFDQuery::Append()
{
    if (!m_result)
        return;
    checkBrowseMode();
    FetchAll();
    insertAt(m_result->fetchedCount());
}

void TFDQuery::SetFieldValue(std::size_t column, Value value)
{
    if (!m_result || column >= m_result->columns().size())
        throw DatabaseError(0, "no such field");
    if (!FieldWritable(column)) {
        const std::string &readOnlyReason = target().readOnlyReason;
        throw DatabaseError(0, !readOnlyReason.empty() ? readOnlyReason
                                                       : "Field '" + m_result->columns()[column].name +
                                                             "' cannot be modified");
    }
    if (m_state == DataSetState::Browse) {
        if (m_result->rows().empty())
            insertAt(m_result->fetchedCount());
        else
            Edit();
    }
    Row &row = currentRow();
    row[column] = std::move(value);
    if (m_state == DataSetState::Insert) {
        m_given[column] = true;
        m_modified = true;
    } else {
        m_modified = row != m_oldValues;
    }
    notify(DataSetEvent::RowChanged);
}

void TFDQuery::Post()
{
    if (!m_result || m_state == DataSetState::Browse)
        return;
    Row &row = currentRow();
    if (m_state == DataSetState::Edit) {
        if (m_modified && postUpdate(Connection(), target(), m_oldValues, row))
            rememberHeldRow(row);
    } else {
        if (std::optional<Row> stored = postInsert(Connection(), target(), row, m_given))
            row = std::move(*stored);
        rememberHeldRow(row);
        if (m_recordCount)
            ++*m_recordCount;
        notify(DataSetEvent::RowChanged);
    }
    endEditing();
}

void TFDQuery::rememberHeldRow(const Row &row) noexcept
{
    if (!CanFetchMore())
        return;
    try {
        const EditTarget &columns = target();
        if (m_identityColumns.empty()) {
            // By the key when the result has one; else by every written column.
            const bool byKey = columns.hasKey();
            for (std::size_t i = 0; i < columns.columns.size(); ++i) {
                if (columns.columns[i].written && (!byKey || columns.columns[i].key))
                    m_identityColumns.push_back(i);
            }
        }
        // Without a key, values shared with another row of the table would hide that row too.
        if (m_identityColumns.empty() || (!columns.hasKey() && countRowsLike(Connection(), columns, row) != 1))
            return;
    } catch (const DatabaseError &) {
        // The change is written; failing to tell its row apart must not undo that. The row may
        // then show twice, which a refresh mends.
        return;
    }
    Row identity;
    identity.reserve(m_identityColumns.size());
    for (const std::size_t column : m_identityColumns)
        identity.push_back(row[column]);
    m_heldIdentities.push_back(std::move(identity));
}

bool TFDQuery::holdsAlready(const Row &row) const
{
    return std::any_of(m_heldIdentities.begin(), m_heldIdentities.end(), [&](const Row &identity) {
        for (std::size_t i = 0; i < m_identityColumns.size(); ++i) {
            if (!(row[m_identityColumns[i]] == identity[i]))
                return false;
        }
        return true;
    });
}

void TFDQuery::Cancel()
{
    if (!m_result || m_state == DataSetState::Browse)
        return;
    if (m_state == DataSetState::Edit) {
        currentRow() = m_oldValues;
        notify(DataSetEvent::RowChanged);
        endEditing();
        return;
    }
    removeCurrentRow();
    endEditing();
}

void TFDQuery::removeCurrentRow()
{
    notify(DataSetEvent::AboutToReset);
    auto &rows = m_result->mutableRows();
    rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(m_current - m_result->firstHeldRow()));
    const std::size_t count = m_result->fetchedCount();
    if (m_current >= count)
        m_current = count == 0 ? 0 : count - 1;
    m_bof = count == 0 || m_current == 0;
    m_eof = count == 0 || (m_current + 1 == count && !m_result->canFetchMore());
    notify(DataSetEvent::DataChanged);
}

void TFDQuery::Delete()
{
    if (!m_result || m_result->rows().empty())
        return;
    if (m_state == DataSetState::Insert) {
        Cancel();
        return;
    }
    const Row oldValues = m_state == DataSetState::Edit ? m_oldValues : currentRow();
    deleteRow(Connection(), target(), oldValues);
    if (m_recordCount)
        --*m_recordCount;
    m_state = DataSetState::Browse;
    m_modified = false;
    removeCurrentRow();
    endEditing();
}

void TFDQuery::Refresh()
{
    if (!m_result)
        return;
    checkBrowseMode();
    const std::size_t position = m_current;
    // The key values of the current row, to find it again.
    std::vector<std::pair<std::size_t, Value>> key;
    if (!m_result->rows().empty()) {
        try {
            const EditTarget &columns = target();
            for (std::size_t i = 0; i < columns.columns.size(); ++i) {
                if (columns.columns[i].key)
                    key.emplace_back(i, currentRow()[i]);
            }
        } catch (const DatabaseError &) {
            // Without the table's definition the position must do.
        }
    }
    if (!reopenWithoutWrites())
        return; // nothing to read again without writing: the rows stay as they are
    const auto matches = [&](const Row &row) {
        return std::all_of(key.begin(), key.end(), [&](const auto &column) { return row[column.first] == column.second; });
    };
    std::optional<std::size_t> found;
    if (!key.empty()) {
        std::size_t row = 0;
        do {
            for (; row < m_result->fetchedCount() && !found; ++row) {
                if (matches(m_result->rows()[row - m_result->firstHeldRow()]))
                    found = row;
            }
        } while (!found && FetchNext() > 0);
    }
    if (!found) {
        while (m_result->fetchedCount() <= position && FetchNext() > 0) {
        }
        const std::size_t count = m_result->fetchedCount();
        found = count == 0 ? 0 : std::min(position, count - 1);
    }
    m_current = *found;
    const std::size_t count = m_result->fetchedCount();
    m_bof = m_current == 0;
    m_eof = count == 0 || (m_current + 1 == count && !m_result->canFetchMore());
    notify(DataSetEvent::CurrentChanged);
}

void TFDQuery::AddObserver(DataSetObserver &observer)
{
    if (std::find(m_observers.begin(), m_observers.end(), &observer) == m_observers.end())
        m_observers.push_back(&observer);
}

void TFDQuery::RemoveObserver(DataSetObserver &observer)
{
    m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), &observer), m_observers.end());
}

void TFDQuery::notify(DataSetEvent event)
{
    // A copy, so an observer may detach itself while being told.
    const auto observers = m_observers;
    for (DataSetObserver *observer : observers)
        observer->dataSetChanged(event);
}

} // namespace rowsifter::db
