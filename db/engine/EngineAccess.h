#pragma once

#include <string>

namespace rowsifter::db {

class Statement;
class ChangeCapture;
class ScopedAggregate;
class Database;
class TransactionStatementGuard;
void BackupDatabase(Database &database, const std::string &path);
struct DeclaredCollation;

// The key to the engine's handle: only the data layer's engine wrappers can make one, so no
// other code can reach the engine around them.
class EngineAccess {
    EngineAccess() = default;
    friend class Statement;
    friend class ChangeCapture;
    friend class ScopedAggregate;
    friend class TransactionStatementGuard;
    friend void BackupDatabase(Database &database, const std::string &path);
    friend struct DeclaredCollation;
};

} // namespace rowsifter::db
