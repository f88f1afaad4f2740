#include "RowKey.h"

#include "db/AsciiCase.h"
#include "db/DatabaseError.h"
#include "db/QuotedIdentifier.h"
#include "db/Statement.h"

#include <algorithm>
#include <array>
#include <optional>

namespace rowsifter::dedup {

namespace {

struct TableShape {
    bool withoutRowid = false;
    std::vector<std::string> columns;    // every column, hidden and generated ones included
    std::vector<std::string> primaryKey; // in key order
};

// Nullopt when `table` names no ordinary or shadow table (a view, a virtual table, nothing).
// The lookup resolves the name as a statement would: temporary tables before those of the main
// database, letter case of ASCII ignored.
std::optional<TableShape> tableShape(db::TFDConnection &connection, const std::string &table)
{
    db::Statement kind(connection,
                       "SELECT wr FROM pragma_table_list(?1) WHERE type IN ('table', 'shadow')"
                       " ORDER BY schema <> 'temp' LIMIT 1");
    kind.bindText(1, table);
    if (!kind.step())
        return std::nullopt;
    TableShape shape;
    shape.withoutRowid = kind.columnInteger(0) != 0;

    db::Statement columns(connection, "SELECT name, pk FROM pragma_table_xinfo(?1)");
    columns.bindText(1, table);
    std::vector<std::pair<std::int64_t, std::string>> keyed;
    while (columns.step()) {
        std::string name = db::toText(columns.column(0));
        if (const std::int64_t position = columns.columnInteger(1); position > 0)
            keyed.emplace_back(position, name);
        shape.columns.push_back(std::move(name));
    }
    std::ranges::sort(keyed);
    for (auto &[position, name] : keyed)
        shape.primaryKey.push_back(std::move(name));
    return shape;
}

} // namespace

RowKey rowKeyOf(db::TFDConnection &connection, const std::string &table)
{
    // A catalogue that cannot be read (a locked, damaged or failing file) is thrown as it comes:
    // the engine may have ended the transaction with the error, and nothing may run after it.
    const std::optional<TableShape> shape = tableShape(connection, table);
    if (!shape)
        return {{"rowid"}, true, false};

    if (shape->withoutRowid) {
        RowKey key{{}, false, true};
        for (const std::string &column : shape->primaryKey)
            key.columns.push_back(db::quoteIdentifier(column));
        return key;
    }
    // A column may take the name of the row number; the first name left free still means it.
    for (const char *name : std::array{"rowid", "_rowid_", "oid"}) {
        const bool hidden = std::ranges::any_of(
            shape->columns, [name](const std::string &column) { return db::equalsIgnoringAsciiCase(column, name); });
        if (!hidden)
            return {{name}};
    }
    throw db::DatabaseError(0, "cannot tell the rows of " + table +
                                              " apart: its columns hide rowid, _rowid_ and oid");
}

} // namespace rowsifter::dedup
