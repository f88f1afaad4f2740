/*
 * Writes one changed, new or deleted grid row back to its table. Each operation builds its SQL
 * with numbered parameters from the edit target, then runs it through runForOneRow, which keeps
 * the change only if exactly one row was affected. Updates and deletes find the row by its old
 * values, so a row that someone else has changed in a compared column is not matched and the post
 * fails. The rows passed in must have one value for each target column, in the same order.
 */
#include "RowChange.h"

#include "QuotedIdentifier.h"
#include "Statement.h"
#include "TFDConnection.h"

namespace rowsifter::db {

namespace {

constexpr const char *kSavepoint = "rowsifter_row_change";
constexpr const char *kPossibleReasons =
    "update table does not have PK or row identifier, record has been changed/deleted by another user";

// One row change's own savepoint: kept by keep(), undone otherwise. Undoing never commits: with
// no transaction around it, the savepoint opened one, and ROLLBACK TO followed by RELEASE would
// commit that (rewriting the file's change counter), so the whole transaction is rolled back.
class ChangeSavepoint {
public:
    explicit ChangeSavepoint(TFDConnection &connection)
        : m_connection(connection), m_insideTransaction(connection.InTransaction())
    {
        // Whether a transaction is open had to be read before this: a SAVEPOINT outside a
        // transaction opens one, and the answer would then be true in either case.
        m_connection.ExecSQL(std::string("SAVEPOINT ") + kSavepoint);
    }
    ~ChangeSavepoint()
    {
        if (m_kept)
            return;
        // The destructor also runs while an exception unwinds, where a second one escaping would
        // end the program. The InTransaction check covers an error on which the engine has already
        // rolled back by itself.
        try {
            if (m_insideTransaction)
                m_connection.ExecSQL(std::string("ROLLBACK TO ") + kSavepoint + "; RELEASE " + kSavepoint);
            else if (m_connection.InTransaction())
                m_connection.ExecSQL("ROLLBACK"); // read statements of the grid stay open
        } catch (...) {
        }
    }
    ChangeSavepoint(const ChangeSavepoint &) = delete;
    ChangeSavepoint &operator=(const ChangeSavepoint &) = delete;

    void keep()
    {
        m_connection.ExecSQL(std::string("RELEASE ") + kSavepoint);
        // Set only after RELEASE has succeeded. Without an outer transaction RELEASE commits and
        // can fail; the destructor then still undoes the change.
        m_kept = true;
    }

private:
    TFDConnection &m_connection;
    bool m_insideTransaction;
    bool m_kept = false;
};

void requireUpdateTable(const EditTarget &target)
{
    if (target.table.empty())
        throw DatabaseError(0, "Cannot generate update query. Update table undefined");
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
    // With a key among the columns only the key is compared, otherwise every written column is.
    const bool byKey = target.hasKey();
    std::string condition;
    for (std::size_t i = 0; i < target.columns.size(); ++i) {
        const EditColumn &column = target.columns[i];
        if (!column.written || (byKey && !column.key))
            continue;
        condition += condition.empty() ? " WHERE " : " AND ";
        condition += quoteIdentifier(column.name);
        // In SQL "= NULL" is never true, so a null needs IS NULL and binds nothing.
        if (isNull(oldValues[i])) {
            condition += " IS NULL";
        } else {
            bound.push_back(oldValues[i]);
            // `bound` may already hold the values of the SET clause, and the numbers go on from
            // there. Changing name in a row with key id gives "SET name = ?1 WHERE id = ?2".
            condition += " = ?" + std::to_string(bound.size());
        }
    }
    // Without a condition the statement would affect every row of the table.
    if (condition.empty())
        throw DatabaseError(0, "Cannot generate update query. WHERE condition is empty");
    return condition;
}

// Runs `sql` with `bound` in the change's savepoint; keeps it when exactly one row changed.
void runForOneRow(TFDConnection &connection, const std::string &sql, const std::vector<Value> &bound,
                  const char *kind, const char *pastForm)
{
    // Declared before the statement and so destroyed after it: on failure the statement is gone
    // before the change is undone.
    ChangeSavepoint savepoint(connection);
    Statement statement(connection, sql);
    for (std::size_t i = 0; i < bound.size(); ++i)
        statement.bind(static_cast<int>(i + 1), bound[i]);
    statement.run();
    // A count of 0 means that no row has the old values any more. Two identical rows in a table
    // without a key give 2, and neither is changed.
    if (const std::int64_t changed = connection.RowsAffected(); changed != 1)
        throw DatabaseError(0, std::string(kind) + " command " + pastForm + " [" + std::to_string(changed) +
                                   "] instead of [1] record. Possible reasons: " + kPossibleReasons);
    savepoint.keep();
}

} // namespace

RequiredFieldError::RequiredFieldError(std::size_t column, const std::string &field)
    : DatabaseError(0, "Field '" + field + "' must have a value"), m_column(column)
{
}

bool postUpdate(TFDConnection &connection, const EditTarget &target, const Row &oldValues, const Row &newValues)
{
    checkRequired(target, newValues);
    std::vector<Value> bound;
    std::string assignments;
    for (std::size_t i = 0; i < target.columns.size(); ++i) {
        // Only columns whose value differs are set, so the others keep what the database holds.
        if (!target.columns[i].written || newValues[i] == oldValues[i])
            continue;
        bound.push_back(newValues[i]);
        assignments += (assignments.empty() ? "" : ", ") + quoteIdentifier(target.columns[i].name) + " = ?" +
                       std::to_string(bound.size());
    }
    // Nothing to write is no error, even if no table was found; false tells the caller that no
    // statement was run.
    if (bound.empty())
        return false;
    requireUpdateTable(target);
    const std::string condition = rowCondition(target, oldValues, bound);
    runForOneRow(connection, "UPDATE " + quoteIdentifier(target.table) + " SET " + assignments + condition, bound,
                 "Update", "updated");
    return true;
}

std::optional<std::int64_t> postInsert(TFDConnection &connection, const EditTarget &target, const Row &newValues,
                                       const std::vector<bool> &given)
{
    requireUpdateTable(target);
    checkRequired(target, newValues);
    std::vector<Value> bound;
    std::string names;
    std::string markers;
    bool rowNumberLeftEmpty = false;
    for (std::size_t i = 0; i < target.columns.size(); ++i) {
        const EditColumn &column = target.columns[i];
        if (!column.written)
            continue;
        // A column that was not given is left out of the statement, so that its default applies;
        // binding a null would store the null instead.
        if (!given[i]) {
            rowNumberLeftEmpty = rowNumberLeftEmpty || column.rowIdAlias;
            continue;
        }
        bound.push_back(newValues[i]);
        names += (names.empty() ? "" : ", ") + quoteIdentifier(column.name);
        markers += (markers.empty() ? "?" : ", ?") + std::to_string(bound.size());
    }
    const std::string table = quoteIdentifier(target.table);
    // An empty column list is not valid SQL, so a row without any given value needs the DEFAULT
    // VALUES form.
    const std::string sql = bound.empty() ? "INSERT INTO " + table + " DEFAULT VALUES"
                                          : "INSERT INTO " + table + " (" + names + ") VALUES (" + markers + ")";
    runForOneRow(connection, sql, bound, "Insert", "inserted");
    // The new row number is returned only if a column of the result shows it and the user left it
    // empty; otherwise the caller has nothing to fill in.
    if (!rowNumberLeftEmpty)
        return std::nullopt;
    return connection.LastInsertRowid();
}

void deleteRow(TFDConnection &connection, const EditTarget &target, const Row &oldValues)
{
    requireUpdateTable(target);
    std::vector<Value> bound;
    const std::string condition = rowCondition(target, oldValues, bound);
    runForOneRow(connection, "DELETE FROM " + quoteIdentifier(target.table) + condition, bound, "Delete", "deleted");
}

} // namespace rowsifter::db
