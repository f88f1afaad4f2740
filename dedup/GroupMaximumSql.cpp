#include "GroupMaximumSql.h"

#include "db/QuotedIdentifier.h"

namespace rowsifter::dedup {

using db::quoteIdentifier;

namespace {

// Every row of the table with the given leading columns, its id and the largest id of its group.
// Names are qualified by the table, so that an empty or unknown field fails instead of being
// read as a string or putting every row into one group.
std::string rowsWithGroupMaximum(const std::string &leadingColumns, const std::string &table,
                                 const std::string &field)
{
    const std::string t = quoteIdentifier(table);
    const std::string id = t + ".\"id\"";
    return "SELECT " + leadingColumns + ", " + id + " AS rowsifter_id, max(" + id + ") OVER (PARTITION BY " + t +
           "." + quoteIdentifier(field) + ") AS rowsifter_keep FROM " + t;
}

constexpr const char *kDoomed = " WHERE rowsifter_id < rowsifter_keep";

} // namespace

std::string deleteDuplicatesStatement(const std::string &table, const std::string &field, const RowKey &key)
{
    const std::string t = quoteIdentifier(table);
    std::string target;  // the key as the delete names it
    std::string leading; // the key as the inner select yields it
    std::string picked;  // the key as the outer select passes it on
    for (std::size_t i = 0; i < key.columns.size(); ++i) {
        const std::string alias = "rowsifter_key" + std::to_string(i + 1);
        const std::string separator = i == 0 ? "" : ", ";
        target += separator + t + "." + key.columns[i];
        leading += separator + t + "." + key.columns[i] + " AS " + alias;
        picked += separator + alias;
    }
    if (key.columns.size() > 1)
        target = "(" + target + ")";
    return "DELETE FROM " + t + " WHERE " + target + " IN (SELECT " + picked + " FROM (" +
           rowsWithGroupMaximum(leading, table, field) + ")" + kDoomed + ")";
}

std::string duplicateRowsListing(const std::string &table, const std::string &field)
{
    const std::string f = quoteIdentifier(table) + "." + quoteIdentifier(field);
    return "SELECT rowsifter_group, rowsifter_value, rowsifter_id, rowsifter_keep FROM (" +
           rowsWithGroupMaximum("dense_rank() OVER (ORDER BY " + f + ") AS rowsifter_group, " + f +
                                    " AS rowsifter_value",
                                table, field) +
           ")" + kDoomed + " ORDER BY rowsifter_group, rowsifter_id";
}

} // namespace rowsifter::dedup
