#pragma once

// Inside the data layer only: the tokens of SQL text, as far as finding keywords and names needs.

#include "AsciiCase.h"

#include <string>
#include <string_view>

namespace rowsifter::db {

// The tokens of SQL text that matter for finding a keyword or a table name. Strings, comments
// and blanks are passed over; every other character is a token of its own.
struct Token {
    enum Kind { End, Word, Name, Other } kind = End;
    std::string text; // a word as written, a quoted name without its quotes, or the character
};

class Tokenizer {
public:
    explicit Tokenizer(std::string_view sql) : m_sql(sql) {}

    std::size_t position() const { return m_at; }

    Token next()
    {
        skipBlanksAndComments();
        // A string literal is no keyword and names no table.
        while (m_at < m_sql.size() && m_sql[m_at] == '\'') {
            quoted('\'');
            skipBlanksAndComments();
        }
        if (m_at >= m_sql.size())
            return {};
        const char c = m_sql[m_at];
        if (c == '"' || c == '`')
            return {Token::Name, quoted(c)};
        if (c == '[') {
            const std::size_t end = m_sql.find(']', m_at + 1);
            const std::size_t stop = end == std::string_view::npos ? m_sql.size() : end;
            Token token{Token::Name, std::string(m_sql.substr(m_at + 1, stop - m_at - 1))};
            m_at = stop == m_sql.size() ? stop : stop + 1;
            return token;
        }
        if (isWordCharacter(c)) {
            const std::size_t start = m_at;
            while (m_at < m_sql.size() && isWordCharacter(m_sql[m_at]))
                ++m_at;
            return {Token::Word, std::string(m_sql.substr(start, m_at - start))};
        }
        ++m_at;
        return {Token::Other, std::string(1, c)};
    }

private:
    static bool isWordCharacter(char c)
    {
        return isAsciiLetter(c) || isAsciiDigit(c) || c == '_' || c == '$' || static_cast<unsigned char>(c) >= 0x80;
    }

    void skipBlanksAndComments()
    {
        while (m_at < m_sql.size()) {
            if (isAsciiSpace(m_sql[m_at])) {
                ++m_at;
            } else if (m_sql.substr(m_at, 2) == "--") {
                const auto end = m_sql.find('\n', m_at);
                m_at = end == std::string_view::npos ? m_sql.size() : end + 1;
            } else if (m_sql.substr(m_at, 2) == "/*") {
                const auto end = m_sql.find("*/", m_at + 2);
                m_at = end == std::string_view::npos ? m_sql.size() : end + 2;
            } else {
                return;
            }
        }
    }

    // Reads a text quoted by `quote`, a doubled quote standing for one; returns it unquoted.
    std::string quoted(char quote)
    {
        std::string text;
        ++m_at;
        while (m_at < m_sql.size()) {
            if (m_sql[m_at] == quote) {
                if (m_at + 1 < m_sql.size() && m_sql[m_at + 1] == quote) {
                    text += quote;
                    m_at += 2;
                    continue;
                }
                ++m_at;
                return text;
            }
            text += m_sql[m_at++];
        }
        return text;
    }

    std::string_view m_sql;
    std::size_t m_at = 0;
};

} // namespace rowsifter::db
