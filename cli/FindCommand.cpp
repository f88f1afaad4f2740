#include "CliDatabase.h"
#include "Commands.h"

#include "dedup/FindDuplicates.h"

namespace rowsifter::cli {

void runFind(const CliArgs &args, std::ostream &out)
{
    db::TFDConnection connection;
    openDatabaseFile(connection, args.positional[0]);
    db::TFDQuery query(connection);
    const std::string status = dedup::FindDuplicates(connection, query, args.positional[1], args.positional[2]);
    if (args.has("--rows")) {
        // Rows go out packet by packet, as a grid would fetch them.
        std::size_t written = 0;
        do {
            const auto &rows = query.Result()->rows();
            for (; written < rows.size(); ++written)
                out << outputText(rows[written].front()) << '\n';
        } while (query.FetchNext() > 0);
    }
    out << status << '\n';
}

} // namespace rowsifter::cli
