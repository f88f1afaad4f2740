#include "RowKey.h"

#include "db/engine/DatabaseError.h"
#include "db/catalogue/TableLookup.h"

#include <algorithm>
#include <utility>

namespace rowsifter::dedup {

RowKey rowKeyOf(db::TFDConnection &connection, const std::string &table)
{
    // A catalogue that cannot be read (a locked, damaged or failing file) is thrown as it comes:
    // the engine may have ended the transaction with the error, and nothing may run after it.
    const std::optional<db::TableFacts> facts = db::lookUpTable(connection, table, "main");
    if (!facts)
        return {{db::QuotedName("rowid")}, true, false, {}, {}};

    if (facts->withoutRowid) {
        const std::vector<int> storedPositions = facts->storedPositions();
        RowKey key{{}, false, true, facts->schema, {}};
        for (const int position : facts->keyColumns()) {
            key.columns.emplace_back(facts->columns[static_cast<std::size_t>(position)].name);
            key.keyPositions.push_back(storedPositions[static_cast<std::size_t>(position)]);
        }
        return key;
    }
    // A column may take the name of the row number; the first name left free still means it.
    const std::string rowNumber = facts->rowNumberName();
    if (rowNumber.empty())
        throw db::DatabaseError(0, "cannot tell the rows of " + table +
                                       " apart: its columns hide rowid, _rowid_ and oid");
    return {{db::QuotedName(rowNumber)}, true, true, facts->schema, {}};
}

} // namespace rowsifter::dedup
