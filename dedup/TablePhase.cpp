#include "TablePhase.h"

namespace rowsifter::dedup {

void beginTablePhase(db::TFDConnection &connection, const char *phase, const db::QuotedName &table)
{
    if (!connection.ObservingProgress())
        return;
    const db::Value rows = connection.ExecSQLScalar("SELECT count(*) FROM " + table);
    const auto *count = std::get_if<std::int64_t>(&rows);
    connection.BeginPhase(phase, count ? *count : 0);
}

} // namespace rowsifter::dedup
