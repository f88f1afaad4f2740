/*
 * Reads table, view and column names from a SQLite schema and gives table and view names a form
 * for display. tableNames runs one query over the main and temporary schemas, filters its rows by
 * kind and scope, attaches the display form and sorts at the end. displayName goes through its
 * tests in a fixed order and the first that fits decides, with the keyword table as one of them.
 * fieldNames stands apart: it keeps the order of definition and returns bare names.
 */
#include "Catalogue.h"

#include "db/sql/AsciiCase.h"
#include "db/engine/Statement.h"

#include <algorithm>
#include <array>

namespace rowsifter::db {

namespace {

// Sorted, upper case, for a binary search.
constexpr std::array<std::string_view, 116> kKeywords = {
    "ABORT", "ADD", "AFTER", "ALL", "ALTER", "ANALYZE", "AND", "AS", "ASC", "ATTACH", "AUTOINCREMENT",
    "BEFORE", "BEGIN", "BETWEEN", "BY", "CASCADE", "CASE", "CAST", "CHECK", "COLLATE", "COLUMN",
    "COMMIT", "CONFLICT", "CONSTRAINT", "CREATE", "CROSS", "CURRENT_DATE", "CURRENT_TIME",
    "CURRENT_TIMESTAMP", "DATABASE", "DEFAULT", "DEFERRABLE", "DEFERRED", "DELETE", "DESC", "DETACH",
    "DISTINCT", "DROP", "EACH", "ELSE", "END", "ESCAPE", "EXCEPT", "EXCLUSIVE", "EXISTS", "EXPLAIN",
    "FAIL", "FOR", "FOREIGN", "FROM", "FULL", "GLOB", "GROUP", "HAVING", "IF", "IGNORE", "IMMEDIATE",
    "IN", "INDEX", "INITIALLY", "INNER", "INSERT", "INSTEAD", "INTERSECT", "INTO", "IS", "ISNULL",
    "JOIN", "KEY", "LEFT", "LIKE", "LIMIT", "MATCH", "NATURAL", "NOT", "NOTNULL", "NULL", "OF",
    "OFFSET", "ON", "OR", "ORDER", "OUTER", "PLAN", "PRAGMA", "PRIMARY", "QUERY", "RAISE", "REFERENCES",
    "REGEXP", "REINDEX", "RENAME", "REPLACE", "RESTRICT", "RIGHT", "ROLLBACK", "ROW", "SELECT", "SET",
    "TABLE", "TEMP", "TEMPORARY", "THEN", "TO", "TRANSACTION", "TRIGGER", "UNION", "UNIQUE", "UPDATE",
    "USING", "VACUUM", "VALUES", "VIEW", "VIRTUAL", "WHEN", "WHERE",
};

// The empty test comes first because front() on an empty view is undefined. A digit may not lead,
// so "2024" is not plain while "_2024" is.
bool isPlainName(std::string_view name)
{
    if (name.empty() || !(isAsciiLetter(name.front()) || name.front() == '_'))
        return false;
    return std::all_of(name.begin() + 1, name.end(), [](char c) {
        return isAsciiLetter(c) || isAsciiDigit(c) || c == '_' || c == '#' || c == '$';
    });
}

bool isEnclosed(std::string_view name)
{
    // Two marks with something between them take at least three characters. A name made of just
    // two double quotes is therefore not enclosed, and displayName puts it in square brackets.
    if (name.size() < 3)
        return false;
    const char first = name.front();
    const char last = name.back();
    return (first == '"' && last == '"') || (first == '[' && last == ']') || (first == '`' && last == '`');
}

} // namespace

bool isDisplayKeyword(std::string_view word)
{
    // Binary search misses words in an unsorted table, so a keyword added out of order stops the
    // build. The entries are upper case, which is why the word is folded before the search.
    static_assert(std::is_sorted(kKeywords.begin(), kKeywords.end()));
    return std::binary_search(kKeywords.begin(), kKeywords.end(), asciiUpper(word));
}

std::string displayName(std::string_view bareName)
{
    if (isEnclosed(bareName))
        return std::string(bareName);
    if (isPlainName(bareName) && !isDisplayKeyword(bareName))
        return std::string(bareName);
    // From here the name needs marks. For example, a"b holds a double quote and becomes [a"b],
    // while a"[b also rules out the brackets and goes into backquotes.
    const auto contains = [&](char c) { return bareName.find(c) != std::string_view::npos; };
    if (!contains('"'))
        return '"' + std::string(bareName) + '"';
    if (!contains('[') && !contains(']'))
        return '[' + std::string(bareName) + ']';
    if (!contains('`'))
        return '`' + std::string(bareName) + '`';
    return std::string(bareName);
}

void sortCatalogNames(std::vector<CatalogName> &names)
{
    // Folding to upper case also settles where "_" falls: "ordersx" compares as "ORDERSX" and
    // comes before "orders_old", as X (0x58) is below _ (0x5F). Unfolded, x (0x78) would come
    // after it.
    std::stable_sort(names.begin(), names.end(), [](const CatalogName &a, const CatalogName &b) {
        const std::string keyA = asciiUpper(a.bareName);
        const std::string keyB = asciiUpper(b.bareName);
        return std::lexicographical_compare(keyA.begin(), keyA.end(), keyB.begin(), keyB.end(),
                                             [](char x, char y) {
                                                 // Where char is signed, bytes from 0x80 up are
                                                 // negative and would sort before the digits without
                                                 // the cast.
                                                 return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
                                             });
    });
}

bool isSystemName(std::string_view bareName)
{
    // substr stops at the end of a shorter name, so that name simply compares unequal.
    return asciiUpper(bareName.substr(0, 7)) == "SQLITE_";
}

std::vector<CatalogName> tableNames(Database &database, std::string_view pattern, const std::set<ObjectScope> &scopes,
                                    const std::set<TableKind> &kinds)
{
    // The third column tells the two schemas apart: 0 for main, 1 for temp. ?1 is bound once and
    // serves both halves, and an empty pattern turns the LIKE test off.
    Statement statement(
        database, "SELECT name, type, 0 FROM main.sqlite_schema WHERE type IN ('table', 'view') AND (?1 = '' OR name LIKE ?1)"
                  " UNION ALL "
                  "SELECT name, type, 1 FROM temp.sqlite_schema WHERE type IN ('table', 'view') AND (?1 = '' OR name LIKE ?1)");
    statement.bindText(1, pattern);

    const auto wanted = [&](TableKind kind) { return kinds.count(kind) != 0; };
    const auto inScope = [&](const std::string &name) {
        if (scopes.empty())
            return true;
        if (isSystemName(name))
            return scopes.count(ObjectScope::osSystem) != 0;
        // osMy and osOther have the same effect here: either one admits names that are not system
        // names.
        return scopes.count(ObjectScope::osMy) != 0 || scopes.count(ObjectScope::osOther) != 0;
    };

    std::vector<CatalogName> names;
    while (statement.step()) {
        std::string name = toText(statement.column(0));
        const bool isView = toText(statement.column(1)) == "view";
        const bool isTemp = statement.columnInteger(2) != 0;
        // A temporary view is chosen by tkView like any other view; only tables are split by
        // schema. tkSynonym and tkLocalTable are not looked at, so they select nothing.
        const bool selected = isView ? wanted(TableKind::tkView)
                                     : wanted(isTemp ? TableKind::tkTempTable : TableKind::tkTable);
        if (selected && inScope(name)) {
            // Made before the push, because name is moved from there.
            std::string display = displayName(name);
            names.push_back({std::move(name), std::move(display)});
        }
    }
    sortCatalogNames(names);
    return names;
}

std::vector<std::string> fieldNames(Database &database, std::string_view tableName, std::string_view pattern)
{
    // The table-valued form takes the name as a bound value: no quoting needed. table_xinfo, as
    // table_info leaves out generated columns (hidden 2 and 3), which are fields like any other to
    // read and to group by; hidden 1 marks the hidden columns of a virtual table, which its
    // statements do not show.
    Statement statement(database, "SELECT name FROM pragma_table_xinfo(?1) WHERE hidden IN (0, 2, 3) "
                                  "AND (?2 = '' OR name LIKE ?2) ORDER BY cid");
    statement.bindText(1, tableName);
    statement.bindText(2, pattern);
    std::vector<std::string> names;
    while (statement.step())
        names.push_back(toText(statement.column(0)));
    return names;
}

} // namespace rowsifter::db
