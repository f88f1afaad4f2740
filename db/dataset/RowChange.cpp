#include "RowChange.h"

#include "db/sql/QuotedName.h"
#include "db/engine/Savepoint.h"
#include "db/engine/Statement.h"
#include "TFDConnection.h"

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

// The WHERE clause that finds the row by its old values, with the values it binds in order.
std::string rowCondition(const EditTarget &target, const Row &oldValues, std::vector<Value> &bound)
{
    std::string condition;
    for (const std::size_t i : target.findingColumns()) {
        condition += condition.empty() ? " WHERE " : " AND ";
        condition += target.columns[i].name.sql();
        if (isNull(oldValues[i])) {
            condition += " IS NULL";
        } else {
            bound.push_back(oldValues[i]);
            condition += " = ?" + std::to_string(bound.size());
        }
    }
    if (condition.empty())
        throw DatabaseError(0, "Cannot generate update query. WHERE condition is empty");
    return condition;
}

// Runs `sql` with `bound` in the change's savepoint; keeps it when exactly one row changed.
void runForOneRow(TFDConnection &connection, const std::string &sql, const std::vector<Value> &bound,
                  const char *kind, const char *pastForm)
{
    Savepoint savepoint(connection, kSavepoint);
    Statement statement(connection, sql);
    for (std::size_t i = 0; i < bound.size(); ++i)
        statement.bind(static_cast<int>(i + 1), bound[i]);
    statement.run();
    if (const std::int64_t changed = connection.RowsAffected(); changed != 1)
        throw DatabaseError(0, std::string(kind) + " command " + pastForm + " [" + std::to_string(changed) +
                                   "] instead of [1] record. Possible reasons: " + kPossibleReasons);
    savepoint.keep();
}

// The row just inserted, as the table holds it: by its row number, or, in a table without one,
// by the key values the user gave.
std::optional<Row> readBack(TFDConnection &connection, const EditTarget &target, const Row &newValues,
                            const std::vector<bool> &given)
{
    std::string names;
    std::vector<std::size_t> read; // result columns, in the order they are selected
    std::string condition;
    std::vector<Value> bound;
    for (std::size_t i = 0; i < target.columns.size(); ++i) {
        const EditColumn &column = target.columns[i];
        if (!column.written)
            continue;
        names += (names.empty() ? "" : ", ") + column.name;
        read.push_back(i);
        if (column.key && target.rowNumber.empty()) {
            if (!given[i] || isNull(newValues[i]))
                return std::nullopt;
            bound.push_back(newValues[i]);
            condition += (condition.empty() ? "" : " AND ") + column.name + " = ?" +
                         std::to_string(bound.size());
        }
    }
    if (!target.rowNumber.empty()) {
        condition = target.rowNumber + " = ?1";
        bound.assign(1, connection.LastInsertRowid());
    }
    if (condition.empty())
        return std::nullopt;
    Statement statement(connection, "SELECT " + names + " FROM " + target.qualifiedTable() + " WHERE " + condition);
    for (std::size_t i = 0; i < bound.size(); ++i)
        statement.bind(static_cast<int>(i + 1), bound[i]);
    if (!statement.step())
        return std::nullopt;
    Row row = newValues;
    for (std::size_t j = 0; j < read.size(); ++j)
        row[read[j]] = statement.column(static_cast<int>(j));
    return row;
}

} // namespace

RequiredFieldError::RequiredFieldError(std::size_t column, const std::string &field)
    : DatabaseError(0, "Field '" + field + "' must have a value"), m_column(column)
{
}

bool postUpdate(TFDConnection &connection, const EditTarget &target, const Row &oldValues, const Row &newValues)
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
        return false;
    requireUpdateTable(target);
    const std::string condition = rowCondition(target, oldValues, bound);
    runForOneRow(connection, "UPDATE OR ABORT " + target.qualifiedTable() + " SET " + assignments + condition, bound,
                 "Update", "updated");
    return true;
}

std::optional<Row> postInsert(TFDConnection &connection, const EditTarget &target, const Row &newValues,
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
    runForOneRow(connection, sql, bound, "Insert", "inserted");
    return readBack(connection, target, newValues, given);
}

std::int64_t countRowsLike(TFDConnection &connection, const EditTarget &target, const Row &values)
{
    requireUpdateTable(target);
    std::vector<Value> bound;
    const std::string condition = rowCondition(target, values, bound);
    Statement statement(connection, "SELECT count(*) FROM " + target.qualifiedTable() + condition);
    for (std::size_t i = 0; i < bound.size(); ++i)
        statement.bind(static_cast<int>(i + 1), bound[i]);
    statement.step();
    return statement.columnInteger(0);
}

void deleteRow(TFDConnection &connection, const EditTarget &target, const Row &oldValues)
{
    requireUpdateTable(target);
    std::vector<Value> bound;
    const std::string condition = rowCondition(target, oldValues, bound);
    runForOneRow(connection, "DELETE FROM " + target.qualifiedTable() + condition, bound, "Delete", "deleted");
}

} // namespace rowsifter::db
