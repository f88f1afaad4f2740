#pragma once

#include <optional>
#include <string>

namespace rowsifter::db {

class Database;

// The collation that a column of a table in `schema` declares (BINARY when it names none).
// Nullopt when there is no such table and column (a view's column among them). Opens the
// database on demand; throws DatabaseError when memory runs out.
struct DeclaredCollation {
    static std::optional<std::string> of(Database &database, const std::string &schema, const std::string &table,
                                         const std::string &column);
};

} // namespace rowsifter::db
