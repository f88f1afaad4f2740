#include "GroupMaximumSql.h"

#include "db/match/MatchKeyFunction.h"
#include "db/sql/QuotedIdentifier.h"

namespace rowsifter::dedup {

using db::quoteIdentifier;

namespace {

// Every row of the table with the given leading columns, its keep-by value and the value that
// its group keeps.
std::string rowsWithGroupBest(const std::string &leadingColumns, const std::string &table, const DuplicateRule &rule)
{
    const std::string keepBy = quoteIdentifier(table) + "." + quoteIdentifier(rule.keepBy);
    const char *best = rule.keep == DuplicateRule::Keep::Largest ? "max(" : "min(";
    return "SELECT " + leadingColumns + ", " + keepBy + " AS rowsifter_id, " + best + keepBy +
           ") OVER (PARTITION BY " + groupingTerms(table, rule) + ") AS rowsifter_keep FROM " +
           quoteIdentifier(table);
}

std::string doomedCondition(const DuplicateRule &rule)
{
    return rule.keep == DuplicateRule::Keep::Largest ? " WHERE rowsifter_id < rowsifter_keep"
                                                     : " WHERE rowsifter_id > rowsifter_keep";
}

} // namespace

std::string qualifiedColumns(const std::string &table, const std::vector<std::string> &columns)
{
    std::string qualified;
    for (const std::string &column : columns)
        qualified += (qualified.empty() ? "" : ", ") + quoteIdentifier(table) + "." + quoteIdentifier(column);
    return qualified;
}

std::string groupingTerms(const std::string &table, const DuplicateRule &rule)
{
    std::string terms;
    for (const std::string &field : rule.fields)
        terms += (terms.empty() ? "" : ", ") + db::matchKeyExpression(rule.match, qualifiedColumns(table, {field}));
    return terms;
}

std::string deleteDuplicatesStatement(const std::string &table, const DuplicateRule &rule, const RowKey &key)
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
           rowsWithGroupBest(leading, table, rule) + ")" + doomedCondition(rule) + ")";
}

std::string duplicateRowsListing(const std::string &table, const DuplicateRule &rule)
{
    const std::string fields = groupingTerms(table, rule);
    std::string values;
    std::string valueNames;
    for (std::size_t i = 0; i < rule.fields.size(); ++i) {
        const std::string name = "rowsifter_value" + std::to_string(i + 1);
        values += ", " + db::matchKeyExpression(rule.match, qualifiedColumns(table, {rule.fields[i]})) + " AS " + name;
        valueNames += ", " + name;
    }
    return "SELECT rowsifter_group, rowsifter_id, rowsifter_keep" + valueNames + " FROM (" +
           rowsWithGroupBest("dense_rank() OVER (ORDER BY " + fields + ") AS rowsifter_group" + values, table, rule) +
           ")" + doomedCondition(rule) + " ORDER BY rowsifter_group, rowsifter_id";
}

} // namespace rowsifter::dedup
