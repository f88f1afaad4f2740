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
    const std::optional<db::TableFacts> facts = db::lookUpTable(connection, table);
    if (!facts)
        return {{db::QuotedName("rowid")}, true, false};

    if (facts->withoutRowid) {
        std::vector<std::pair<int, std::string>> keyed;
        for (const db::TableColumn &column : facts->columns) {
            if (column.keyPosition > 0)
                keyed.emplace_back(column.keyPosition, column.name);
        }
        std::ranges::sort(keyed);
        RowKey key{{}, false, true};
        for (const auto &[position, name] : keyed)
            key.columns.emplace_back(name);
        return key;
    }
    // A column may take the name of the row number; the first name left free still means it.
    const std::string rowNumber = facts->rowNumberName();
    if (rowNumber.empty())
        throw db::DatabaseError(0, "cannot tell the rows of " + table +
                                       " apart: its columns hide rowid, _rowid_ and oid");
    return {{db::QuotedName(rowNumber)}};
}

} // namespace rowsifter::dedup
