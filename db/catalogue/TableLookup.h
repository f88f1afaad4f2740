#pragma once

#include <optional>
#include <string>
#include <vector>

namespace rowsifter::db {

class Database;

// One column of a table as its definition gives it.
struct TableColumn {
    std::string name;
    std::string declaredType;
    bool notNull = false;
    bool hasDefault = false;
    int keyPosition = 0; // 1, 2, ... in the primary key; 0 for none
    bool generated = false;
    bool virtualGenerated = false; // generated and not stored
};

// What the catalogue says of a table: where it is, whether it has a row number, its columns
// (hidden and generated ones included) in definition order.
struct TableFacts {
    std::string schema; // "main", "temp" or an attached database's name
    bool withoutRowid = false;
    std::vector<TableColumn> columns;

    // The name under which the row number can be read: rowid, or _rowid_ or oid when a column
    // has taken rowid; empty without a row number, or when columns hide all three names.
    std::string rowNumberName() const;
    // The columns of the primary key of a table WITHOUT ROWID, as positions in `columns`, in
    // the key's order; empty for a table with row numbers.
    std::vector<int> keyColumns() const;
    // Each column's place among the stored ones (all but virtual generated columns, which get
    // -1): where ChangingRow::readableValues and ChangeWatch find its value.
    std::vector<int> storedPositions() const;
};

// Looks an ordinary or shadow table up by its bare name, letter case of ASCII ignored, as a
// statement resolves the name: the temporary schema first, then main, then attached databases
// in the order they were attached; only in `schema` when one is given. Nullopt for a view, a
// virtual table or no table. Throws DatabaseError when the catalogue cannot be read.
std::optional<TableFacts> lookUpTable(Database &database, const std::string &table,
                                      const std::string &schema = {});

// Whether the temporary database holds a table or view named `name` (ASCII case ignored): a
// statement that names it bare then means that one, not main's. Throws DatabaseError when the
// catalogue cannot be read.
bool isNamedInTemp(Database &database, const std::string &name);

// The CREATE VIEW text of a view, looked up by its bare name as a statement resolves it (see
// lookUpTable). Nullopt when the name is no view. Throws DatabaseError when the catalogue
// cannot be read.
std::optional<std::string> lookUpViewDefinition(Database &database, const std::string &view);

} // namespace rowsifter::db
