#include "RowOutput.h"

#include "CliDatabase.h"

namespace rowsifter::cli {

void forEachRow(db::TFDQuery &query, const std::function<void(const db::Row &)> &write)
{
    if (!query.Active())
        return;
    std::size_t written = 0;
    do {
        const auto &rows = query.Result()->rows();
        for (; written < rows.size(); ++written)
            write(rows[written]);
    } while (query.FetchNext() > 0);
}

void writeRows(db::TFDQuery &query, std::ostream &out)
{
    if (!query.Active())
        return;
    const char *separator = "";
    for (const db::ColumnInfo &column : query.Result()->columns()) {
        out << separator << column.name;
        separator = "\t";
    }
    out << '\n';
    forEachRow(query, [&out](const db::Row &row) {
        const char *between = "";
        for (const db::Value &value : row) {
            out << between << outputText(value);
            between = "\t";
        }
        out << '\n';
    });
}

} // namespace rowsifter::cli
