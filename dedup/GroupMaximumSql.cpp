/*
 * Composes the SQL that finds, lists or deletes the duplicates of a rule; it builds text only and
 * runs nothing. The queries share one shape: an inner select gives each row its group's best
 * keep-by value through a window aggregate, and an outer select compares the row with it. The two
 * levels are tied together by the rowsifter_ aliases alone, so an alias changed in the inner
 * select must change in the conditions and outer columns too.
 */
#include "GroupMaximumSql.h"

#include "db/match/MatchKeyFunction.h"

namespace rowsifter::dedup {

namespace {

// Every row of the table with the given leading columns, its keep-by value and the value that
// its group keeps.
std::string rowsWithGroupBest(const std::string &leadingColumns, const QuotedRule &rule)
{
    const std::string keepBy = qualified(rule.table, rule.keepBy);
    const char *best = rule.keep == DuplicateRule::Keep::Largest ? "max(" : "min(";
    // A window aggregate keeps the rows apart where GROUP BY would merge them, so each row can be
    // compared with its group's best. Both max and min pass over NULLs; the best is NULL only when
    // the whole group's keep-by values are.
    return "SELECT " + leadingColumns + ", " + keepBy + " AS rowsifter_id, " + best + keepBy +
           ") OVER (PARTITION BY " + groupingTerms(rule) + ") AS rowsifter_keep FROM " + rule.table +
           groupedRowsCondition(rule);
}

// The key as the inner select yields it, and as the outer select passes it on.
std::pair<std::string, std::string> keyColumns(const QuotedRule &rule, const RowKey &key)
{
    std::string leading;
    std::string picked;
    // For key columns a and b of table t, leading becomes t.a AS rowsifter_key1, t.b AS
    // rowsifter_key2 (names quoted), and picked becomes rowsifter_key1, rowsifter_key2.
    for (std::size_t i = 0; i < key.columns.size(); ++i) {
        const std::string alias = "rowsifter_key" + std::to_string(i + 1);
        const std::string separator = i == 0 ? "" : ", ";
        leading += separator + qualified(rule.table, key.columns[i]) + " AS " + alias;
        picked += separator + alias;
    }
    return {leading, picked};
}

// The comparison is strict, so rows that tie for the best all stay: of keep-by values 2, 5, 5
// under Largest, only the 2 goes. A NULL keep-by value compares as NULL, which WHERE does not
// accept, so that row stays too. The test belongs in the outer select because WHERE cannot use a
// window function of its own level.
std::string doomedCondition(const QuotedRule &rule)
{
    return rule.keep == DuplicateRule::Keep::Largest ? " WHERE rowsifter_id < rowsifter_keep"
                                                     : " WHERE rowsifter_id > rowsifter_keep";
}

} // namespace

std::string comparedField(const QuotedRule &rule, const db::QuotedName &field)
{
    return db::matchKeyExpression(rule.match, qualified(rule.table, field));
}

std::string groupingTerms(const QuotedRule &rule)
{
    std::string terms;
    for (const db::QuotedName &field : rule.fields)
        terms += (terms.empty() ? "" : ", ") + comparedField(rule, field);
    return terms;
}

std::string groupedRowsCondition(const QuotedRule &rule)
{
    if (rule.nulls == DuplicateRule::Nulls::Equal)
        return {};
    // The column itself, not its key: the key of NULL is NULL and no other, and a condition on
    // the column can use an index on it.
    std::string condition;
    for (const db::QuotedName &field : rule.fields)
        condition += (condition.empty() ? " WHERE " : " AND ") + qualified(rule.table, field) + " IS NOT NULL";
    return condition;
}

std::string doomedKeysListing(const QuotedRule &rule, const RowKey &key)
{
    const auto [leading, picked] = keyColumns(rule, key);
    return "SELECT " + picked + " FROM (" + rowsWithGroupBest(leading, rule) + ")" + doomedCondition(rule);
}

std::string doomedAndKeptKeysListing(const QuotedRule &rule, const RowKey &key)
{
    const auto [leading, picked] = keyColumns(rule, key);
    // The group's other extreme tells whether any of its rows goes.
    const bool largest = rule.keep == DuplicateRule::Keep::Largest;
    const std::string keepBy = qualified(rule.table, rule.keepBy);
    const std::string rows = "SELECT " + leading + ", " + keepBy + " AS rowsifter_id, " + (largest ? "max(" : "min(") +
                             keepBy + ") OVER rowsifter_group AS rowsifter_keep, " + (largest ? "min(" : "max(") +
                             keepBy + ") OVER rowsifter_group AS rowsifter_far FROM " + rule.table +
                             groupedRowsCondition(rule) + " WINDOW rowsifter_group AS (PARTITION BY " +
                             groupingTerms(rule) + ")";
    const char *beaten = largest ? " < " : " > ";
    // Under Largest, values 3, 7, 7 give keep 7 and far 3: the 3 is listed with 1 and both 7s with
    // 0. Values 7, 7 give far 7, so nothing is listed for a group that loses no row. Rows with a
    // NULL keep-by value fail both conditions, so the flag is never NULL.
    return "SELECT " + picked + ", rowsifter_id" + beaten + "rowsifter_keep AS rowsifter_doomed FROM (" + rows +
           ") WHERE rowsifter_id" + beaten + "rowsifter_keep OR (rowsifter_id = rowsifter_keep AND rowsifter_far" +
           beaten + "rowsifter_keep)";
}

std::string deleteDuplicatesStatement(const QuotedRule &rule, const RowKey &key)
{
    std::string target; // the key as the delete names it
    for (std::size_t i = 0; i < key.columns.size(); ++i)
        target += (i == 0 ? "" : ", ") + qualified(rule.table, key.columns[i]);
    // Several columns need a row value to be matched by IN, and their order must be that of the
    // listing's columns; both follow key.columns.
    if (key.columns.size() > 1)
        target = "(" + target + ")";
    return "DELETE FROM " + rule.table + " WHERE " + target + " IN (" + doomedKeysListing(rule, key) + ")";
}

std::string deleteDuplicatesStatement(const std::string &table, const DuplicateRule &rule, const RowKey &key)
{
    return deleteDuplicatesStatement(QuotedRule(table, rule), key);
}

std::string duplicateRowsListing(const QuotedRule &rule)
{
    std::string values;
    std::string valueNames;
    for (std::size_t i = 0; i < rule.fields.size(); ++i) {
        const std::string name = "rowsifter_value" + std::to_string(i + 1);
        values += ", " + comparedField(rule, rule.fields[i]) + " AS " + name;
        valueNames += ", " + name;
    }
    // The rank is taken before the doomed rows are filtered, so a group with nothing to delete
    // still uses up a number. Ranking and partitioning by the same terms gives each group one
    // number.
    return "SELECT rowsifter_group, rowsifter_id, rowsifter_keep" + valueNames + " FROM (" +
           rowsWithGroupBest("dense_rank() OVER (ORDER BY " + groupingTerms(rule) + ") AS rowsifter_group" + values,
                             rule) +
           ")" + doomedCondition(rule) + " ORDER BY rowsifter_group, rowsifter_id";
}

} // namespace rowsifter::dedup
