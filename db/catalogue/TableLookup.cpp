/*
 * Reads from SQLite's catalogue where a table or view lives and what its columns are. Both
 * lookUpTable and lookUpViewDefinition first call resolve to find the schema a bare name leads to,
 * then query that schema alone, so that a namesake elsewhere cannot mix in. The methods of
 * TableFacts work only on the facts already gathered and do not touch the database.
 */
#include "TableLookup.h"

#include "db/sql/AsciiCase.h"
#include "db/sql/QuotedName.h"
#include "db/engine/Statement.h"

#include <algorithm>
#include <array>

namespace rowsifter::db {

// A column of the same name hides the row number, so the first name no column uses is returned: a
// table with a column RowId gives "_rowid_".
std::string TableFacts::rowNumberName() const
{
    if (withoutRowid)
        return {};
    for (const char *name : std::array{"rowid", "_rowid_", "oid"}) {
        const bool taken = std::any_of(columns.begin(), columns.end(), [name](const TableColumn &column) {
            return equalsIgnoringAsciiCase(column.name, name);
        });
        if (!taken)
            return name;
    }
    return {};
}

// Sorting the pairs puts the columns in key order. For columns a, b with PRIMARY KEY (b, a) the
// pairs are (2,0) and (1,1), and the result is 1, 0.
std::vector<int> TableFacts::keyColumns() const
{
    if (!withoutRowid)
        return {};
    std::vector<std::pair<int, int>> keyed; // key position, definition position
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (columns[i].keyPosition > 0)
            keyed.emplace_back(columns[i].keyPosition, static_cast<int>(i));
    }
    std::sort(keyed.begin(), keyed.end());
    std::vector<int> positions;
    for (const auto &[keyPosition, position] : keyed)
        positions.push_back(position);
    return positions;
}

// For columns a, v, b with v virtual the result is 0, -1, 1: the counter moves on only for stored
// columns.
std::vector<int> TableFacts::storedPositions() const
{
    std::vector<int> positions;
    int stored = 0;
    for (const TableColumn &column : columns)
        positions.push_back(column.virtualGenerated ? -1 : stored++);
    return positions;
}

namespace {

struct Listed {
    std::string schema;
    bool withoutRowid = false;
};

// Where a bare name resolves, as a statement resolves it, to a view (`view`) or to an ordinary
// or shadow table: the temporary schema first, then main, then the attached databases in the
// order they were attached; only in `schema` when one is given.
std::optional<Listed> resolve(Database &database, const std::string &name, bool view, const std::string &schema)
{
    // The first sort key is 0 for temp and 1 for the rest; seq then puts main before the attached
    // databases. An empty ?2 lifts the limit to one schema.
    Statement where(database, "SELECT l.schema, l.wr FROM pragma_table_list(?1) l "
                                "JOIN pragma_database_list d ON d.name = l.schema "
                                "WHERE (CASE WHEN ?3 THEN l.type = 'view' ELSE l.type IN ('table', 'shadow') END) "
                                "AND (?2 = '' OR l.schema = ?2) "
                                "ORDER BY d.name <> 'temp', d.seq LIMIT 1");
    where.bindText(1, name);
    where.bindText(2, schema);
    where.bindInteger(3, view ? 1 : 0);
    if (!where.step())
        return std::nullopt;
    return Listed{toText(where.column(0)), where.columnInteger(1) != 0};
}

} // namespace

std::optional<std::string> lookUpViewDefinition(Database &database, const std::string &view)
{
    const std::optional<Listed> listed = resolve(database, view, /*view=*/true, {});
    if (!listed)
        return std::nullopt;
    // A schema name cannot be bound as a parameter, so it goes into the text through QuotedName,
    // while the view's name is bound.
    Statement definition(database, "SELECT sql FROM " + QuotedName(listed->schema) +
                                         ".sqlite_schema WHERE type = 'view' AND name = ?1 COLLATE NOCASE");
    definition.bindText(1, view);
    if (!definition.step())
        return std::nullopt;
    return toText(definition.column(0));
}

// The existence of a row is the answer. SQLite records virtual tables with type 'table', so they
// count here although lookUpTable passes over them.
bool isNamedInTemp(Database &database, const std::string &name)
{
    Statement named(database, "SELECT 1 FROM temp.sqlite_schema WHERE type IN ('table', 'view') "
                              "AND name = ?1 COLLATE NOCASE");
    named.bindText(1, name);
    return named.step();
}

std::optional<TableFacts> lookUpTable(Database &database, const std::string &table, const std::string &schema)
{
    const std::optional<Listed> listed = resolve(database, table, /*view=*/false, schema);
    if (!listed)
        return std::nullopt;
    TableFacts facts;
    facts.schema = listed->schema;
    facts.withoutRowid = listed->withoutRowid;

    // table_xinfo also lists the hidden and generated columns that table_info leaves out. Passing
    // the resolved schema keeps it on the table that resolve chose.
    Statement columns(database, "SELECT name, type, \"notnull\", dflt_value IS NOT NULL, pk, hidden "
                                  "FROM pragma_table_xinfo(?1, ?2)");
    columns.bindText(1, table);
    columns.bindText(2, facts.schema);
    while (columns.step()) {
        // The values must follow the member order of TableColumn. In SQLite's `hidden` column 2
        // marks a virtual generated column and 3 a stored one, hence the tests for at least 2 and
        // for exactly 2.
        facts.columns.push_back({toText(columns.column(0)), toText(columns.column(1)), columns.columnInteger(2) != 0,
                                 columns.columnInteger(3) != 0, static_cast<int>(columns.columnInteger(4)),
                                 columns.columnInteger(5) >= 2, columns.columnInteger(5) == 2});
    }
    return facts;
}

} // namespace rowsifter::db
