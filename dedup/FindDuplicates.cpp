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

// Groups go into the temporary table this many a statement: one statement a group would cost
// more than the grouping.
constexpr std::size_t kGroupsPerInsert = 64;

std::string insertGroupsStatement(std::size_t fields, std::size_t groups)
{
    std::string rows;
    std::size_t parameter = 0;
    for (std::size_t group = 0; group < groups; ++group) {
        rows += group == 0 ? "(" : ", (";
        for (std::size_t i = 0; i <= fields; ++i)
            rows += (i == 0 ? "?" : ", ?") + std::to_string(++parameter);
        rows += ")";
    }
    return std::string("INSERT INTO ") + kGroups + " VALUES " + rows;
}

// Fills the temporary table, kGroupsPerInsert groups a statement; the rest at the end.
class GroupInserter {
public:
    GroupInserter(db::TFDConnection &connection, std::size_t fields)
        : m_connection(connection), m_fields(fields), m_many(connection, insertGroupsStatement(fields, kGroupsPerInsert))
    {
    }

    void add(const std::vector<db::ColumnView> &values, std::int64_t rows)
    {
        for (const db::ColumnView &value : values)
            m_pending.push_back(valueOf(value));
        m_pending.emplace_back(rows);
        if (m_pending.size() == kGroupsPerInsert * (m_fields + 1))
            insert(m_many);
    }

    void finish()
    {
        if (m_pending.empty())
            return;
        db::Statement rest(m_connection, insertGroupsStatement(m_fields, m_pending.size() / (m_fields + 1)));
        insert(rest);
    }

private:
    static db::Value valueOf(const db::ColumnView &value)
    {
        switch (value.type) {
        case db::StorageClass::Integer:
            return value.integer;
        case db::StorageClass::Real:
            return value.real;
        case db::StorageClass::Text:
            return std::string(value.bytes);
        case db::StorageClass::Blob:
            return db::Blob{{value.bytes.begin(), value.bytes.end()}};
        case db::StorageClass::Null:
            break;
        }
        return {};
    }

    void insert(db::Statement &statement)
    {
        for (std::size_t i = 0; i < m_pending.size(); ++i)
            statement.bind(static_cast<int>(i) + 1, m_pending[i]);
        statement.run();
        statement.reset();
        m_pending.clear();
    }

    db::TFDConnection &m_connection;
    std::size_t m_fields;
    db::Statement m_many;
    std::vector<db::Value> m_pending;
};

// The duplicated groups into the temporary table: hashed in memory where that compares as the
// engine does, else grouped by the engine. False when the hashed grouping found no group at all.
bool groupDuplicates(db::TFDConnection &connection, const QuotedRule &rule, std::int64_t tableRows)
{
    std::optional<HashedGrouping> hashed = HashedGrouping::of(connection, rule, tableRows);
    if (!hashed) {
        connection.ExecSQL(groupingStatements(rule));
        return true;
    }
    connection.ExecSQL(emptyGroupsStatements(rule));
    GroupInserter inserter(connection, rule.fields.size());
    std::int64_t groups = 0;
    connection.WithScanningCache([&] {
        hashed->forEachDuplicatedGroup([&inserter, &groups](const std::vector<db::ColumnView> &values,
                                                            std::int64_t rows) {
            inserter.add(values, rows);
            ++groups;
        });
    });
    inserter.finish();
    return groups > 0;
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
        // With no group at all, the list is empty without testing every row of the table
        // against an empty list of values.
        if (!groupDuplicates(connection, rule, beginTablePhase(connection, "grouping", rule.table)))
            query.SQL().SetOneLine(finderStatement(rule, order) + " LIMIT 0");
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
