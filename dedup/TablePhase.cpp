/*
 * Counts a table's rows for a progress observer and begins the phase with that count.
 */
#include "TablePhase.h"

namespace rowsifter::dedup {

std::int64_t beginTablePhase(db::TFDConnection &connection, const char *phase, const db::QuotedName &table)
{
    if (!connection.ObservingProgress())
        return 0;
    const db::Value rows = connection.ExecSQLScalar("SELECT count(*) FROM " + table);
    // A result that is no integer counts as 0 rows.
    const auto *count = std::get_if<std::int64_t>(&rows);
    connection.BeginPhase(phase, count ? *count : 0);
    return count ? *count : 0;
}

} // namespace rowsifter::dedup
