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

    const std::string &bare() const { return m_bare; }
    // The identifier as SQL text: "a ""b""".
    const std::string &sql() const { return m_sql; }
    bool operator==(const QuotedName &other) const { return m_bare == other.m_bare; }

private:
    std::string m_bare;
    std::string m_sql;
};

// `name` qualified by `outer`: a column by its table ("t"."c"), a table by its schema.
inline std::string qualified(const QuotedName &outer, const QuotedName &name) { return outer.sql() + "." + name.sql(); }

// Statement text followed or preceded by a name.
inline std::string operator+(std::string text, const QuotedName &name) { return text += name.sql(); }
inline std::string operator+(const QuotedName &name, std::string_view text) { return name.sql() + std::string(text); }

} // namespace rowsifter::db
