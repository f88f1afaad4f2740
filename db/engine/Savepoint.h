#pragma once

#include <string>

namespace rowsifter::db {

class Database;

// A savepoint as an object, beside Transaction: opened in the constructor, undone in the
// destructor unless kept. Undoing never commits: with no transaction around it, the savepoint
// opened one, and ROLLBACK TO followed by RELEASE would commit that (rewriting the file's change
// counter), so the whole transaction is rolled back instead. `name` is a plain identifier.
class Savepoint {
public:
    Savepoint(Database &database, std::string name);
    ~Savepoint();
    Savepoint(const Savepoint &) = delete;
    Savepoint &operator=(const Savepoint &) = delete;

    // Releases the savepoint, keeping what was done in it.
    void keep();

private:
    Database &m_database;
    std::string m_name;
    bool m_insideTransaction;
    bool m_kept = false;
};

} // namespace rowsifter::db
