#pragma once

namespace rowsifter::db {

class TFDConnection;
class TFDQuery;

// One transaction of the connection: begun on construction (BEGIN DEFERRED), rolled back on
// destruction unless it was ended by commit or endReading. The roll-back of the destructor is
// quiet: the failure that unwinds past it is the one to report.
class Transaction {
public:
    // Throws when the transaction cannot begin (one is active already, the file cannot be opened).
    explicit Transaction(TFDConnection &connection);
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

    // Ends a transaction that only read into `query`. A failed commit is mended by rolling back,
    // which first fetches the remaining rows, so the rows read stay. Only when the roll-back
    // fails too is the query closed and the commit's error thrown.
    void endReading(TFDQuery &query);

private:
    TFDConnection &m_connection;
    bool m_ended = false;
};

} // namespace rowsifter::db
