#pragma once

namespace rowsifter::db {

// What a database asks of the readers attached to it (the queries of the data set).
class ConnectionClient {
public:
    // The database closes: drop the result set and the engine's statement.
    virtual void connectionClosing() noexcept = 0;
    // A roll-back follows: read the remaining rows and let go of the engine's statement, so the
    // rows stay browsable. Throws when reading fails; the statement is let go all the same.
    virtual void beforeRollback() = 0;
    // The database is destroyed before the client.
    virtual void connectionDestroyed() noexcept = 0;

protected:
    ~ConnectionClient() = default;
};

} // namespace rowsifter::db
