#pragma once

#include "ResultSet.h"

#include "db/sql/QuotedName.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace rowsifter::db {

class TFDConnection;

// What the edits of a result set may write, for one result column.
struct EditColumn {
    std::string field;       // the result column's name, as the grid titles it
    bool fromTable = false;  // comes straight from a column of the update table
    bool written = false;    // from the table, and written by edits
    QuotedName name;         // the table's column, when from the table
    bool key = false;        // part of the table's primary key
    bool required = false;   // NOT NULL, with no default, and not filled by the engine
    bool rowIdAlias = false; // the INTEGER PRIMARY KEY: the engine fills it when left empty
    // Why a column from the table is not written, when the user must be told (a generated
    // column, or the table's column shown twice); empty otherwise.
    std::string readOnlyReason;
};

// Where the edits of a result set go: the update table and, for each result column, whether
// and as what it is written.
struct EditTarget {
    QuotedName table;      // empty when the statement names none
    QuotedName schema;     // where the written columns come from; empty when none is written
    std::string rowNumber; // the name that reads the table's row number; empty when it has none
    std::vector<EditColumn> columns;
    // The primary key of a table without row number: its columns' names and their places among
    // the stored columns (ChangeWatch), in key order. Empty for a table with row numbers.
    std::vector<QuotedName> keyNames;
    std::vector<int> keyPositions;
    // Why no row of the result can be changed although it names an update table: its rows
    // cannot be traced to single rows of that table. Empty when they can; when set, no column
    // is written.
    std::string readOnlyReason;

    bool hasKey() const;
    bool writesAny() const;
    // The columns whose values tell the rows apart: the key columns, or every column from the
    // table when the result set has no key column. In the order of the result set's columns.
    std::vector<std::size_t> findingColumns() const;
    // Why a result column cannot be changed, in words for the user: the whole result's reason,
    // or the column's own; empty when it is written, or is read-only for no reason worth telling
    // (an expression, a column of another table).
    std::string readOnlyReasonOf(std::size_t column) const;
    // The table as statements name it: schema-qualified when known.
    std::string qualifiedTable() const;
};

// The update table of a statement: the first table named after the FROM of the statement
// itself (not of a subquery or a CTE; FROM 't', like the engine, reads a string as the name),
// or, when a parenthesised subquery comes first there, the first table inside it. A schema
// before the name is dropped. Empty when there is none (VALUES, a pragma, a SELECT without
// FROM).
std::string updateTableOf(std::string_view statement);

// The update target of `result`: nothing is written when the result's rows cannot be traced to
// single rows of the update table (a compound statement, the table read more than once; see
// RowSources.h), nor when the update table is a view. Otherwise the columns whose origin, as
// the engine reports it, is a column of the update table (table names compared without regard
// to ASCII case) in the database of the first such column (main, temp or an attached one), with
// what the table's definition there says of them. A generated column is never written, nor a
// column of the table that two result columns show (the grid could not tell which value to
// write). Throws DatabaseError when the table's definition cannot be read.
EditTarget editTargetOf(TFDConnection &connection, const ResultSet &result);

} // namespace rowsifter::db
