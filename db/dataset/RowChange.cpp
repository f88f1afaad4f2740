#include "RowChange.h"

#include "TFDConnection.h"

#include "db/engine/ChangeWatch.h"
#include "db/engine/Savepoint.h"
#include "db/engine/Statement.h"
#include "db/history/RecordedAction.h"

namespace rowsifter::db {

namespace {

constexpr const char *kSavepoint = "rowsifter_row_change";
constexpr const char *kPossibleReasons =
    "update table does not have PK or row identifier, record has been changed/deleted by another user";

void requireUpdateTable(const EditTarget &target)
{
    if (target.table.bare().empty())
        throw DatabaseError(0, "Cannot generate update query. Update table undefined");
    if (!target.readOnlyReason.empty())
        throw DatabaseError(0, target.readOnlyReason);
}

void checkRequired(const EditTarget &target, const Row &values)
{
    for (std::size_t i = 0; i < target.columns.size(); ++i) {
        if (target.columns[i].required && isNull(values[i]))
            throw RequiredFieldError(i, target.columns[i].field);
    }
}

// Appends "name IS ?n" for `value`, binding it: IS, so that a NULL finds a NULL.
void addTerm(std::string &condition, const std::string &name, const Value &value, std::vector<Value> &bound)
{
    bound.push_back(value);
    condition += (condition.empty() ? " WHERE " : " AND ") + name + " IS ?" + std::to_string(bound.size());
}

// The WHERE clause that finds the row to change: by its row number when it is known, and by
// every column of the result that comes from the table holding the value shown (the key columns
// among them). With the values it binds, in order after those already in `bound`.
std::string rowCondition(const EditTarget &target, const Row &oldValues, std::optional<std::int64_t> rowNumber,
                         std::vector<Value> &bound)
{
    std::string condition;
    if (rowNumber && !target.rowNumber.empty())
        addTerm(condition, target.rowNumber, *rowNumber, bound);
    for (std::size_t i = 0; i < target.columns.size(); ++i) {
        if (target.columns[i].fromTable)
            addTerm(condition, target.columns[i].name.sql(), oldValues[i], bound);
    }
    if (condition.empty())
        throw DatabaseError(0, "Cannot generate update query. WHERE condition is empty");
    return condition;
}

// What a write did to the update table: the statement's own change of one row, and the other
// rows that its triggers changed.
struct WriteOutcome {
    WatchedChange own;
    TriggeredRows others;
};

// Runs `sql` with `bound` in the change's savepoint, watching the update table, and keeps it when
// the statement itself changed exactly one row of it.
WriteOutcome runForOneRow(TFDConnection &connection, const EditTarget &target, const std::string &sql,
                          const std::vector<Value> &bound, ActionKind action, const char *kind, const char *pastForm)
{
    Savepoint savepoint(connection, kSavepoint);
    // Recorded with what its triggers and foreign keys changed, for the window to take back.
    std::optional<RecordedAction> record;
    if (HistoryFile *history = connection.History())
        record.emplace(*history, connection, action, target.schema.bare(), target.table.bare());
    std::vector<WatchedChange> own; // the statement's own changes
    std::vector<WatchedChange> byTriggers;
    {
        ChangeWatch watch(connection, target.schema.bare(), target.table.bare(), target.keyPositions,
                          [&own, &byTriggers](const WatchedChange &change) {
                              (change.depth == 0 ? own : byTriggers).push_back(change);
                          });
        Statement statement(connection, sql);
        for (std::size_t i = 0; i < bound.size(); ++i)
            statement.bind(static_cast<int>(i + 1), bound[i]);
        statement.run();
        watch.check();
    }
    if (own.size() != 1)
        throw DatabaseError(0, std::string(kind) + " command " + pastForm + " [" + std::to_string(own.size()) +
                                   "] instead of [1] record. Possible reasons: " + kPossibleReasons);
    WriteOutcome outcome{own.front(), triggeredRows(own.front(), byTriggers, target.keyPositions.empty())};
    if (record)
        record->seal();
    savepoint.keep();
    if (record)
        record->keep();
    return outcome;
}

// The row that `change` wrote, as the table holds it now: found by its new row number, or by
// its new key in a table without one. `values` where it cannot be found.
WrittenRow readBack(TFDConnection &connection, const EditTarget &target, const Row &values,
                    const WatchedChange &change)
{
    WrittenRow written{values, std::nullopt, {}};
    std::string condition;
    std::vector<Value> bound;
    if (!target.keyPositions.empty()) {
        for (std::size_t k = 0; k < target.keyNames.size(); ++k)
            addTerm(condition, target.keyNames[k].sql(), change.newKey[k], bound);
    } else {
        written.rowNumber = change.newRowid;
        if (target.rowNumber.empty())
            return written;
        addTerm(condition, target.rowNumber, change.newRowid, bound);
    }
    std::string names;
    std::vector<std::size_t> read; // result columns, in the order they are selected
    for (std::size_t i = 0; i < target.columns.size(); ++i) {
        if (!target.columns[i].fromTable)
            continue;
        names += (names.empty() ? "" : ", ") + target.columns[i].name;
        read.push_back(i);
    }
    if (read.empty())
        return written;
    Statement statement(connection, "SELECT " + names + " FROM " + target.qualifiedTable() + condition);
    for (std::size_t i = 0; i < bound.size(); ++i)
        statement.bind(static_cast<int>(i + 1), bound[i]);
    if (!statement.step())
        return written; // a trigger took the row away again
    for (std::size_t j = 0; j < read.size(); ++j)
        written.values[read[j]] = statement.column(static_cast<int>(j));
    return written;
}

} // namespace

RequiredFieldError::RequiredFieldError(std::size_t column, const std::string &field)
    : DatabaseError(0, "Field '" + field + "' must have a value"), m_column(column)
{
}

std::optional<WrittenRow> postUpdate(TFDConnection &connection, const EditTarget &target, const Row &oldValues,
                                     const Row &newValues, std::optional<std::int64_t> rowNumber)
{
    if (!target.readOnlyReason.empty())
        throw DatabaseError(0, target.readOnlyReason);
    checkRequired(target, newValues);
    std::vector<Value> bound;
    std::string assignments;
    for (std::size_t i = 0; i < target.columns.size(); ++i) {
        if (!target.columns[i].written || newValues[i] == oldValues[i])
            continue;
        bound.push_back(newValues[i]);
        assignments += (assignments.empty() ? "" : ", ") + target.columns[i].name + " = ?" +
                       std::to_string(bound.size());
    }
    if (bound.empty())
        return std::nullopt;
    requireUpdateTable(target);
    const std::string condition = rowCondition(target, oldValues, rowNumber, bound);
    WriteOutcome outcome = runForOneRow(
        connection, target, "UPDATE OR ABORT " + target.qualifiedTable() + " SET " + assignments + condition, bound,
        ActionKind::RowEdit, "Update", "updated");
    WrittenRow written = readBack(connection, target, newValues, outcome.own);
    written.others = std::move(outcome.others);
    return written;
}

WrittenRow postInsert(TFDConnection &connection, const EditTarget &target, const Row &newValues,
                      const std::vector<bool> &given)
{
    requireUpdateTable(target);
    // With no column of the table in the result set, a new row would be all defaults, of a
    // table the user may not even see.
    if (!target.writesAny())
        throw DatabaseError(0, "Cannot generate insert query. No field of the result set comes from the update table " +
                                   target.table.bare());
    checkRequired(target, newValues);
    std::vector<Value> bound;
    std::string names;
    std::string markers;
    for (std::size_t i = 0; i < target.columns.size(); ++i) {
        const EditColumn &column = target.columns[i];
        if (!column.written || !given[i])
            continue;
        bound.push_back(newValues[i]);
        names += (names.empty() ? "" : ", ") + column.name;
        markers += (markers.empty() ? "?" : ", ?") + std::to_string(bound.size());
    }
    const std::string table = target.qualifiedTable();
    const std::string sql = bound.empty() ? "INSERT OR ABORT INTO " + table + " DEFAULT VALUES"
                                          : "INSERT OR ABORT INTO " + table + " (" + names + ") VALUES (" + markers + ")";
    WriteOutcome outcome = runForOneRow(connection, target, sql, bound, ActionKind::RowInsert, "Insert", "inserted");
    WrittenRow written = readBack(connection, target, newValues, outcome.own);
    written.others = std::move(outcome.others);
    return written;
}

std::int64_t countRowsLike(TFDConnection &connection, const EditTarget &target, const Row &values)
{
    requireUpdateTable(target);
    std::vector<Value> bound;
    std::string condition;
    for (const std::size_t i : target.findingColumns())
        addTerm(condition, target.columns[i].name.sql(), values[i], bound);
    if (condition.empty())
        throw DatabaseError(0, "Cannot generate update query. WHERE condition is empty");
    Statement statement(connection, "SELECT count(*) FROM " + target.qualifiedTable() + condition);
    for (std::size_t i = 0; i < bound.size(); ++i)
        statement.bind(static_cast<int>(i + 1), bound[i]);
    statement.step();
    return statement.columnInteger(0);
}

TriggeredRows deleteRow(TFDConnection &connection, const EditTarget &target, const Row &oldValues,
                        std::optional<std::int64_t> rowNumber)
{
    requireUpdateTable(target);
    std::vector<Value> bound;
    const std::string condition = rowCondition(target, oldValues, rowNumber, bound);
    return runForOneRow(connection, target, "DELETE FROM " + target.qualifiedTable() + condition, bound,
                        ActionKind::RowDelete, "Delete", "deleted")
        .others;
}

} // namespace rowsifter::db
