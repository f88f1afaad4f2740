/*
 * Builds the SQL form once, at construction.
 */
#include "QuotedName.h"

namespace rowsifter::db {

QuotedName::QuotedName(std::string_view bareName) : m_bare(bareName)
{
    m_sql.reserve(bareName.size() + 2);
    m_sql += '"';
    for (const char c : bareName) {
        if (c == '"')
            m_sql += '"';
        m_sql += c;
    }
    m_sql += '"';
}

QuotedName QuotedName::inMain(std::string_view bareName)
{
    QuotedName name(bareName);
    name.m_schema = "main";
    // unqualifiedSql() relies on this exact prefix: it cuts the schema's length plus one for the
    // dot, here 5 characters.
    name.m_sql = "main." + name.m_sql;
    return name;
}

} // namespace rowsifter::db
