#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace rowsifter::db {

// Where the rows of a SELECT statement come from, as far as one table is concerned: how many
// instances of the table feed its result (the FROM clauses of the statement, of the subqueries
// in its FROM clause and result columns, of the CTEs and views that these name), and whether a
// compound operator (UNION, UNION ALL, INTERSECT, EXCEPT) stands where the table's rows pass
// through. Subqueries that only filter (WHERE, ON, GROUP BY, HAVING, ORDER BY) are not
// counted: their rows never reach the result.
//
// The engine reports one origin table per result column, the leftmost arm of a compound and
// any one instance of a table named twice, so a row of such a result cannot be traced to a row
// of the table. Names resolve as the engine resolves them: to the CTE of that name in scope
// unless schema-qualified (a CTE named like the table counts what its body reads, not itself);
// a view's body sees no CTE of the statement; a string is a name where a name is expected.
// Names are compared without regard to ASCII case, schema prefixes dropped: a table of the same
// name in another schema counts too, and so does a view of the table's name, which errs on the
// safe side. Where the text cannot be read for certain, the scan counts more, never less.
struct RowSources {
    int instances = 0;     // the table's instances that feed the result
    bool compound = false; // a compound operator lies on the way of the table's rows

    // True when each row of the result comes from exactly one row of the table.
    bool traceable() const { return instances == 1 && !compound; }
};

// The SELECT text of a view named in a FROM clause, or nullopt when the name is no view.
using ViewDefinition = std::function<std::optional<std::string>(const std::string &name)>;

RowSources rowSourcesOf(std::string_view statement, const std::string &table, const ViewDefinition &views);

} // namespace rowsifter::db
