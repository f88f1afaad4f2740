#pragma once

#include <string>
#include <vector>

struct sqlite3;

namespace rowsifter::db {

class Database;

// While it lives, the engine refuses to prepare a statement that begins, ends or names a
// transaction or a savepoint (BEGIN, COMMIT, END, ROLLBACK, SAVEPOINT, RELEASE, ROLLBACK TO),
// however it is written: the engine's authorizer is told of each such statement as it is
// prepared, whatever stands before its first word (comments, a byte-order mark), and never of
// the BEGIN ... END of a CREATE TRIGGER. The engine cannot tell an EXPLAIN of such a statement
// from the statement, so that is refused too. The prepare fails with the engine's "not
// authorized" before the statement runs; refused() then names it.
//
// For statements that the user typed: the program's own transactions and savepoints are
// prepared while no guard lives, and the statements that the engine runs for a statement of the
// user's (VACUUM's own BEGIN and ATTACH) are prepared while that one steps, which the guard lets
// pass. Opens the database on demand. One guard at a time on a database (the engine has one
// authorizer), on the thread that uses it; a database that closes meanwhile takes the authorizer
// with its handle.
//
// A VACUUM INTO makes its target file before it copies a page; one that fails leaves it behind.
// The guard notes each target that did not exist before: removeFilesOfFailedStatement() removes
// those of the statement running now.
class TransactionStatementGuard {
public:
    explicit TransactionStatementGuard(Database &database);
    ~TransactionStatementGuard();
    TransactionStatementGuard(const TransactionStatementGuard &) = delete;
    TransactionStatementGuard &operator=(const TransactionStatementGuard &) = delete;

    // The last statement refused, by its leading words ("BEGIN", "COMMIT", "ROLLBACK",
    // "SAVEPOINT", "RELEASE", "ROLLBACK TO"; END is a COMMIT), or null while none was.
    const char *refused() const { return m_refused; }

    // A statement of the user's begins: the files that the ones before it made stay.
    void statementBegins() noexcept { m_madeByStatement.clear(); }
    // The statement that runs now failed: the files it made go.
    void removeFilesOfFailedStatement() noexcept;

private:
    struct Authorizer;
    friend struct Authorizer;

    Database &m_database;
    sqlite3 *m_db;
    const char *m_refused = nullptr;
    std::vector<std::string> m_madeByStatement;
};

} // namespace rowsifter::db
