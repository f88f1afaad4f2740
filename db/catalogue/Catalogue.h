#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace rowsifter::db {

class Database;

// A table, view or column name as the schema holds it, with the form in which lists show it.
struct CatalogName {
    std::string bareName;
    std::string displayName;
    bool operator==(const CatalogName &) const = default;
};

enum class ObjectScope { osMy, osSystem, osOther };
enum class TableKind { tkSynonym, tkTable, tkView, tkTempTable, tkLocalTable };

// The display form of a catalogue name: unchanged when it is already enclosed in marks or is a
// plain identifier that is not a keyword; otherwise enclosed in the first pair of marks that
// does not occur in it ("...", [...], `...`), or unchanged when it holds all of them.
// Nothing inside is doubled: this is for reading, never for SQL (see QuotedName).
std::string displayName(std::string_view bareName);

// True for the 116 keywords that force a plain name into marks (letter case ignored).
bool isDisplayKeyword(std::string_view word);

// Orders names by their bytes with ASCII letters folded to upper case: digits before letters,
// "_" after them, names that begin with a non-ASCII letter last. Stable for equal keys.
void sortCatalogNames(std::vector<CatalogName> &names);

// Names of the engine's internal tables, "sqlite_" in front (letter case ignored).
bool isSystemName(std::string_view bareName);

// The tables and views of `database` chosen by `scopes` and `kinds`, in catalogue order, the
// temporary ones included. An empty scope set filters nothing; osMy leaves out the engine's own
// "sqlite_" tables. `pattern`, when not empty, is matched with LIKE. Opens the database on
// demand; throws DatabaseError when the schema cannot be read.
std::vector<CatalogName> tableNames(Database &database, std::string_view pattern, const std::set<ObjectScope> &scopes,
                                    const std::set<TableKind> &kinds);

// The bare column names of `tableName` in definition order (a view's result columns for a
// view), generated columns included and the hidden columns of a virtual table left out; those
// matching `pattern` with LIKE when it is not empty. An unknown table yields an empty list, no
// error. Opens the database on demand.
std::vector<std::string> fieldNames(Database &database, std::string_view tableName, std::string_view pattern);

} // namespace rowsifter::db
