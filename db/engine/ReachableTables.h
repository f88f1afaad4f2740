#pragma once

#include <string>
#include <utility>
#include <vector>

namespace rowsifter::db {

class Database;

// The ordinary tables (schema, name) whose rows a change of the rows of `table` in `schema` can
// change in turn: the table itself; the tables whose foreign keys refer to one of them (an
// action of the key may change their rows); and every table that a trigger on one of them names
// anywhere in its text, or that a trigger on a view it names names, and so on. A name is matched
// against every database's tables and views, ASCII case ignored, so the list holds more tables
// than can change, never fewer, whatever the trigger does. The engine's own tables (sqlite_*)
// are left out. Throws DatabaseError when the catalogue cannot be read.
std::vector<std::pair<std::string, std::string>> reachableTables(Database &database, const std::string &schema,
                                                                 const std::string &table);

} // namespace rowsifter::db
