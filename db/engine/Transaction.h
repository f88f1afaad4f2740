#pragma once

namespace rowsifter::db {

class Database;

// One transaction of the connection: begun on construction (BEGIN DEFERRED), rolled back on
// destruction unless it was ended by commit or rollback. The roll-back of the destructor is
// quiet: the failure that unwinds past it is the one to report.
class Transaction {
public:
    // Throws when the transaction cannot begin (one is active already, the file cannot be opened).
    explicit Transaction(Database &database);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    // Throws when the engine has ended the transaction by itself: some errors (an I/O error,
    // a full disk, an interrupt) roll the whole transaction back, and a statement run after that
    // would commit on its own. Call it before every statement that writes.
    void ensureActive() const;

    // Throws when the commit fails, and when the connection has been interrupted (the command
    // was stopped); the destructor then rolls back.
    void commit();

    // Rolls back now, telling the database's readers first (Database::rollback). When that
    // throws, the destructor tries once more.
    void rollback();

private:
    Database &m_database;
    bool m_ended = false;
};

} // namespace rowsifter::db
