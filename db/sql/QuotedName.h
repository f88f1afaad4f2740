#pragma once

#include <string>
#include <string_view>

namespace rowsifter::db {

// A table, view or column name written as an SQL identifier: in double quotes, an embedded double
// quote doubled. A bare catalogue name becomes one where it enters the core, once, and travels
// as this type from there; statement text is put together from it, never from the bare name,
// so no name can reach the engine unquoted by mistake. Keeps the bare name for messages.
class QuotedName {
public:
    QuotedName() : QuotedName(std::string_view()) {}
    explicit QuotedName(std::string_view bareName);

    // A table or view of the main database, the file itself: main."t". A statement looks a bare
    // name up in the temporary database first, so a temporary table of the same name would
    // otherwise take the statement to itself.
    static QuotedName inMain(std::string_view bareName);

    const std::string &bare() const { return m_bare; }
    // The identifier as SQL text: "a ""b""", or main."a ""b""".
    const std::string &sql() const { return m_sql; }
    // The identifier without its schema: what qualifies a column of the table ("t"."c"), as a
    // statement matches a column's table against the names in its FROM clause.
    std::string unqualifiedSql() const { return m_sql.substr(m_schema.empty() ? 0 : m_schema.size() + 1); }
    bool operator==(const QuotedName &other) const { return m_bare == other.m_bare && m_schema == other.m_schema; }

private:
    std::string m_bare;
    std::string m_schema;
    std::string m_sql;
};

// `name` qualified by `outer`: a column by its table's name ("t"."c"), a table by its schema.
inline std::string qualified(const QuotedName &outer, const QuotedName &name)
{
    return outer.unqualifiedSql() + "." + name.sql();
}

// Statement text followed or preceded by a name.
inline std::string operator+(std::string text, const QuotedName &name) { return text += name.sql(); }
inline std::string operator+(const QuotedName &name, std::string_view text) { return name.sql() + std::string(text); }

} // namespace rowsifter::db
