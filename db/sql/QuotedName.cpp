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

} // namespace rowsifter::db
