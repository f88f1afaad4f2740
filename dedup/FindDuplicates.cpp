#include "FindDuplicates.h"

#include "GroupMaximumSql.h"
#include "HashedGrouping.h"
#include "TablePhase.h"
#include "TickCount.h"

#include "db/match/MatchKeyFunction.h"
#include "db/dataset/ReadingTransaction.h"
#include "db/engine/Statement.h"
#include "db/engine/Transaction.h"

namespace rowsifter::dedup {

namespace {

// The duplicated values are grouped once, into a temporary table that both the finder's IN
// test and its record count read: the count needs no second grouping of the table, and the
// first rows show as soon as the grouping is done. Grouping and the IN test compare values
// alike (the column's collation governs the IN test, and the copied values keep their storage
// class and the column's affinity), so the count always equals the rows listed.
constexpr const char *kGroups = "temp.rowsifter_duplicate_groups";

// The names of the grouped values in the temporary table: "value" for one field, as the
// finder has always had it, "value1", "value2", ... for several.
std::vector<std::string> valueNames(std::size_t fields)
{
    if (fields == 1)
        return {"value"};
    std::vector<std::string> names;
    for (std::size_t i = 1; i <= fields; ++i)
        names.push_back("value" + std::to_string(i));
    return names;
}

std::string joined(const std::vector<std::string> &parts)
{
    std::string text;
    for (const std::string &part : parts)
        text += (text.empty() ? "" : ", ") + part;
    return text;
}

// Under a match mode the groups hold keys, and the IN test compares each row's keys with them:
// two calls of the key function a row, against the temporary table that a list of the rows'
// keys would take.
std::string groupingStatements(const QuotedRule &rule)
{
    const std::vector<std::string> names = valueNames(rule.fields.size());
    std::string grouped;
    for (std::size_t i = 0; i < rule.fields.size(); ++i)
        grouped += comparedField(rule, rule.fields[i]) + " AS " + names[i] + ", ";
    return std::string("DROP TABLE IF EXISTS ") + kGroups + ";" + "CREATE TABLE " + kGroups + " AS SELECT " + grouped +
           "count(*) AS n FROM " + rule.table + " GROUP BY " + groupingTerms(rule) + " HAVING count(*) >= 2";
}

// The same table, empty, for the groups that the hashed grouping finds: the same columns, with
// the same affinities, as the engine's grouping gives them.
std::string emptyGroupsStatements(const QuotedRule &rule)
{
    return groupingStatements(rule) + " LIMIT 0";
}

std::string insertGroupStatement(std::size_t fields)
{
    std::string parameters;
    for (std::size_t i = 1; i <= fields + 1; ++i)
        parameters += (i == 1 ? "?" : ", ?") + std::to_string(i);
    return std::string("INSERT INTO ") + kGroups + " VALUES (" + parameters + ")";
}

// The duplicated groups into the temporary table: hashed in memory where that compares as the
// engine does, else grouped by the engine.
void groupDuplicates(db::TFDConnection &connection, const QuotedRule &rule, std::int64_t tableRows)
{
    std::optional<HashedGrouping> hashed = HashedGrouping::of(connection, rule, tableRows);
    if (!hashed) {
        connection.ExecSQL(groupingStatements(rule));
        return;
    }
    connection.ExecSQL(emptyGroupsStatements(rule));
    db::Statement insert(connection, insertGroupStatement(rule.fields.size()));
    const int countParameter = static_cast<int>(rule.fields.size()) + 1;
    hashed->forEachDuplicatedGroup([&insert, countParameter](const std::vector<db::ColumnView> &values,
                                                             std::int64_t rows) {
        for (std::size_t i = 0; i < values.size(); ++i)
            insert.bindView(static_cast<int>(i) + 1, values[i]);
        insert.bindInteger(countParameter, rows);
        insert.run();
        insert.reset();
    });
}

// The IN test never lists a row with a NULL in its values; nor does the count.
std::string duplicateRowCountStatement(std::size_t fields)
{
    std::string condition;
    for (const std::string &name : valueNames(fields))
        condition += (condition.empty() ? "" : " AND ") + name + " IS NOT NULL";
    return std::string("SELECT coalesce(sum(n), 0) FROM ") + kGroups + " WHERE " + condition;
}

std::string finderStatement(const QuotedRule &rule, FinderOrder order)
{
    std::vector<std::string> shown;
    std::vector<std::string> compared;
    for (const db::QuotedName &field : rule.fields) {
        shown.push_back(field.sql());
        compared.push_back(db::matchKeyExpression(rule.match, "tempTable." + field));
    }
    std::string statement = "SELECT ";
    statement += joined(shown);
    statement += " FROM " + rule.table + " tempTable WHERE ";
    if (rule.fields.size() == 1) {
        statement += compared.front();
    } else {
        statement += '(';
        statement += joined(compared);
        statement += ')';
    }
    statement += " IN (SELECT ";
    statement += joined(valueNames(rule.fields.size()));
    statement += " FROM ";
    statement += kGroups;
    statement += ")";
    if (order == FinderOrder::Engine)
        return statement;
    // The same terms as the IN test: a group's rows compare equal in them, so they sort together.
    statement += " ORDER BY ";
    statement += joined(compared);
    statement += ", tempTable." + rule.keepBy;
    return statement;
}

} // namespace

CommandResult FindDuplicates(db::TFDConnection &connection, db::TFDQuery &query, const std::string &table,
                             const std::string &field)
{
    return FindDuplicates(connection, query, table, std::vector<std::string>{field});
}

CommandResult FindDuplicates(db::TFDConnection &connection, db::TFDQuery &query, const std::string &table,
                             const std::vector<std::string> &fields, db::MatchMode match)
{
    return FindDuplicates(connection, query, table, DuplicateRule{fields, "id", DuplicateRule::Keep::Largest, match});
}

CommandResult FindDuplicates(db::TFDConnection &connection, db::TFDQuery &query, const std::string &table,
                             const DuplicateRule &duplicateRule, FinderOrder order)
{
    const std::uint32_t start = GetTickCount();
    const QuotedRule rule(table, duplicateRule);
    {
        db::Transaction transaction(connection);
        query.SQL().SetOneLine(finderStatement(rule, order));
        // Only made ready: a keep-by that names no column fails in the table's name, not the
        // alias's, and before the grouping, not after it.
        if (order == FinderOrder::ByGroup)
            db::Statement{connection, "SELECT " + qualified(rule.table, rule.keepBy) + " FROM " + rule.table};
        groupDuplicates(connection, rule, beginTablePhase(connection, "grouping", rule.table));
        query.SetRecordCountSQL(duplicateRowCountStatement(rule.fields.size()));
        query.Open();
        db::endReading(transaction, query);
    }
    const std::uint32_t end = GetTickCount();
    return {Command::FindDuplicates, query.RecordCount(), elapsedMs(start, end)};
}

FoundRows FindDuplicateRows(db::TFDConnection &connection, const std::string &table,
                            const std::vector<std::string> &fields, db::MatchMode match)
{
    return FindDuplicateRows(connection, table, DuplicateRule{fields, "id", DuplicateRule::Keep::Largest, match});
}

FoundRows FindDuplicateRows(db::TFDConnection &connection, const std::string &table, const DuplicateRule &rule,
                            FinderOrder order)
{
    db::TFDQuery own(connection);
    FoundRows found{FindDuplicates(connection, own, table, rule, order), {}};
    found.rows = own.TakeResult();
    return found;
}

} // namespace rowsifter::dedup
