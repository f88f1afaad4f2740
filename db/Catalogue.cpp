/*
 * Decides how catalogue names are shown, ordered and told apart from the engine's own. A name is
 * displayed bare when it reads as a plain identifier and is no keyword; otherwise it gets the
 * first pair of quotes that does not clash with its own characters. The keyword lookup, the sort
 * and the system-name test fold names to upper case first, so ASCII letter case plays no part in
 * them.
 */
#include "Catalogue.h"

#include "AsciiCase.h"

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
    // The shortest enclosed name has one character between its quotes, so a bare pair of quotes
    // does not count.
    if (name.size() < 3)
        return false;
    const char first = name.front();
    const char last = name.back();
    return (first == '"' && last == '"') || (first == '[' && last == ']') || (first == '`' && last == '`');
}

} // namespace

bool isDisplayKeyword(std::string_view word)
{
    // The binary search relies on this order, so a misplaced keyword stops the build instead of
    // being missed at run time. An array size larger than the list fails too, because the empty
    // entries left at the end sort before "WHERE".
    static_assert(std::is_sorted(kKeywords.begin(), kKeywords.end()));
    return std::binary_search(kKeywords.begin(), kKeywords.end(), asciiUpper(word));
}

std::string displayName(std::string_view bareName)
{
    if (isEnclosed(bareName))
        return std::string(bareName);
    if (isPlainName(bareName) && !isDisplayKeyword(bareName))
        return std::string(bareName);
    const auto contains = [&](char c) { return bareName.find(c) != std::string_view::npos; };
    // Quotes inside the name are not doubled; the next pair is tried instead. So a b gives "a b",
    // a"b gives [a"b], and a"]b goes between backticks.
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
    std::stable_sort(names.begin(), names.end(), [](const CatalogName &a, const CatalogName &b) {
        const std::string keyA = asciiUpper(a.bareName);
        const std::string keyB = asciiUpper(b.bareName);
        return std::lexicographical_compare(keyA.begin(), keyA.end(), keyB.begin(), keyB.end(),
                                             [](char x, char y) {
                                                 // Compared as unsigned bytes, so that UTF-8 text
                                                 // sorts after ASCII even where char is signed.
                                                 return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
                                             });
    });
}

bool isSystemName(std::string_view bareName)
{
    // A shorter name is simply compared whole: substr stops at its end.
    return asciiUpper(bareName.substr(0, 7)) == "SQLITE_";
}

} // namespace rowsifter::db
