// The update-table finder and the source scan of grid edits: any statement text, never a crash
// and never a scan without end. Every name is a view whose body is the text itself, so the
// guards against views and CTEs that name themselves are fuzzed too.
#include "db/dataset/EditTarget.h"
#include "db/dataset/RowSources.h"

#include <cstdint>
#include <optional>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string statement(reinterpret_cast<const char *>(data), size);
    const std::string table = rowsifter::db::updateTableOf(statement);
    const rowsifter::db::ViewDefinition views = [&statement](const std::string &) -> std::optional<std::string> {
        return "CREATE VIEW v AS " + statement;
    };
    (void)rowsifter::db::rowSourcesOf(statement, table.empty() ? "t" : table, views);
    return 0;
}
