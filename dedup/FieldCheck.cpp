#include "FieldCheck.h"

#include "db/engine/Statement.h"
#include "db/sql/QuotedName.h"

namespace rowsifter::dedup {

void requireField(db::TFDConnection &connection, const std::string &table, const std::string &field)
{
    // Qualified by the table: a name that is no column fails, instead of being read as a string.
    // The file's own table, as every command names it.
    const db::QuotedName quotedTable(table);
    db::Statement{connection, "SELECT " + db::qualified(quotedTable, db::QuotedName(field)) + " FROM " +
                                  db::QuotedName::inMain(table).sql()};
}

} // namespace rowsifter::dedup
