#pragma once

// Inside the data layer only: the tokens of SQL text, as far as finding keywords and names needs.

#include "AsciiCase.h"

#include <string>
#include <string_view>

namespace rowsifter::db {

// The tokens of SQL text that matter for finding a keyword or a table name. Comments and blanks
// are passed over, and so is a UTF-8 byte-order mark where a token could begin: the engine reads
// one there as a blank, at the start of the text or after a ";" alike. Every character that
// starts none of the kinds below is a token of its own.
//
// A word is a Word, which may be a keyword, unless it stands where the engine reads only a name:
// right before or after a "." (main.t, u.window), or WINDOW that does not open a window
// definition (the engine takes WINDOW for a keyword only before a name and AS). Those are Names.
struct Token {
    enum Kind {
        End,
        Word,    // a word as written: a keyword or a name
        Name,    // a quoted name without its quotes, or a word that can only be a name
        String,  // a string literal without its quotes: a value, or a name where a name is expected
        Literal, // a number, a blob or a parameter: never a keyword or a name
        Other,   // one character
    } kind = End;
    std::string text;
};

class Tokenizer {
public:
    explicit Tokenizer(std::string_view sql) : m_sql(sql) {}

    // Where the token last read ends, and where it began.
    std::size_t position() const { return m_at; }
    std::size_t start() const { return m_start; }

    Token next()
    {
        const bool afterDot = m_afterDot;
        Token token = raw();
        m_afterDot = token.kind == Token::Other && token.text == ".";
        if (token.kind != Token::Word)
            return token;
        Tokenizer ahead = *this;
        const Token following = ahead.raw();
        const bool beforeDot = following.kind == Token::Other && following.text == ".";
        if (afterDot || beforeDot || (equalsIgnoringAsciiCase(token.text, "WINDOW") && !opensWindow(following, ahead)))
            token.kind = Token::Name;
        return token;
    }

private:
    static bool isWordCharacter(char c)
    {
        return isAsciiLetter(c) || isAsciiDigit(c) || c == '_' || c == '$' || static_cast<unsigned char>(c) >= 0x80;
    }

    static bool opensWindow(const Token &following, Tokenizer &ahead)
    {
        const bool name =
            following.kind == Token::Word || following.kind == Token::Name || following.kind == Token::String;
        const Token as = ahead.raw();
        return name && as.kind == Token::Word && equalsIgnoringAsciiCase(as.text, "AS");
    }

    char at(std::size_t offset) const { return m_at + offset < m_sql.size() ? m_sql[m_at + offset] : '\0'; }

    // The next token without regard to its neighbours.
    Token raw()
    {
        skipBlanksAndComments();
        m_start = m_at;
        if (m_at >= m_sql.size())
            return {};
        const char c = m_sql[m_at];
        if (c == '\'')
            return {Token::String, quoted(c)};
        if (c == '"' || c == '`')
            return {Token::Name, quoted(c)};
        if (c == '[') {
            const std::size_t end = m_sql.find(']', m_at + 1);
            const std::size_t stop = end == std::string_view::npos ? m_sql.size() : end;
            Token token{Token::Name, std::string(m_sql.substr(m_at + 1, stop - m_at - 1))};
            m_at = stop == m_sql.size() ? stop : stop + 1;
            return token;
        }
        const std::size_t start = m_at;
        if ((c == 'x' || c == 'X') && at(1) == '\'') {
            ++m_at;
            quoted('\'');
            return {Token::Literal, std::string(m_sql.substr(start, m_at - start))};
        }
        if (isAsciiDigit(c) || (c == '.' && isAsciiDigit(at(1)))) {
            number();
            return {Token::Literal, std::string(m_sql.substr(start, m_at - start))};
        }
        // Parameters: ?, ?NNN, :name, @name, $name (and #name, which the engine refuses). ":where"
        // is a parameter, not the keyword.
        if (c == '?' || ((c == ':' || c == '@' || c == '$' || c == '#') && isWordCharacter(at(1)))) {
            ++m_at;
            while (c == '?' ? isAsciiDigit(at(0)) : isWordCharacter(at(0)))
                ++m_at;
            return {Token::Literal, std::string(m_sql.substr(start, m_at - start))};
        }
        if (isWordCharacter(c)) {
            while (m_at < m_sql.size() && isWordCharacter(m_sql[m_at]))
                ++m_at;
            return {Token::Word, std::string(m_sql.substr(start, m_at - start))};
        }
        ++m_at;
        return {Token::Other, std::string(1, c)};
    }

    // Digits with a fraction and an exponent, or 0x and hex digits; a word glued to the end is
    // part of it, as the engine reads (and refuses) "1abc".
    void number()
    {
        while (isAsciiDigit(at(0)))
            ++m_at;
        if (at(0) == '.') {
            ++m_at;
            while (isAsciiDigit(at(0)))
                ++m_at;
        }
        if ((at(0) == 'e' || at(0) == 'E') &&
            (isAsciiDigit(at(1)) || ((at(1) == '+' || at(1) == '-') && isAsciiDigit(at(2))))) {
            m_at += 2;
            while (isAsciiDigit(at(0)))
                ++m_at;
        }
        while (m_at < m_sql.size() && isWordCharacter(m_sql[m_at]))
            ++m_at;
    }

    void skipBlanksAndComments()
    {
        while (m_at < m_sql.size()) {
            if (isAsciiSpace(m_sql[m_at])) {
                ++m_at;
            } else if (m_sql.substr(m_at, kByteOrderMark.size()) == kByteOrderMark) {
                m_at += kByteOrderMark.size();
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

    static constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

    std::string_view m_sql;
    std::size_t m_at = 0;
    std::size_t m_start = 0;
    bool m_afterDot = false; // the token just read was "."
};

} // namespace rowsifter::db
