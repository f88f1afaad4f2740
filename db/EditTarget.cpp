#include "EditTarget.h"

#include "AsciiCase.h"
#include "Statement.h"
#include "TFDConnection.h"

#include <algorithm>
#include <optional>

namespace rowsifter::db {

namespace {

// The tokens of SQL text that matter for finding a table name. Strings, comments and blanks
// are passed over; every other character is a token of its own.
struct Token {
    enum Kind { End, Word, Name, Other } kind = End;
    std::string text; // a word as written, a quoted name without its quotes, or the character
};

// Holds only a view of the SQL and a position in it. The text must therefore outlive the
// tokenizer, and a copy of the tokenizer can read ahead without moving the first one.
class Tokenizer {
public:
    explicit Tokenizer(std::string_view sql) : m_sql(sql) {}

    std::size_t position() const { return m_at; }

    Token next()
    {
        skipBlanksAndComments();
        if (m_at >= m_sql.size())
            return {};
        const char c = m_sql[m_at];
        if (c == '\'') {
            quoted('\'');
            return next(); // a string literal names no table
        }
        if (c == '"' || c == '`')
            return {Token::Name, quoted(c)};
        if (c == '[') {
            const std::size_t end = m_sql.find(']', m_at + 1);
            // An unclosed bracket takes the rest of the text as the name. There is no doubling
            // inside brackets: the first "]" ends the name.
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
        // Bytes from 0x80 up belong to words, so that a UTF-8 name stays in one piece.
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
        // The closing quote is missing: the text runs to the end of the SQL.
        return text;
    }

    std::string_view m_sql;
    std::size_t m_at = 0;
};

bool isName(const Token &token) { return token.kind == Token::Word || token.kind == Token::Name; }

// The text between the "(" just read and its ")".
std::string_view parenthesised(std::string_view sql, Tokenizer &tokens)
{
    // Must be called right after "(" was read, as the inside starts at the current position and
    // the depth starts at 1. In "(a (b) c)" the depth goes 1, 2, 1, 0, and the last ")" ends the
    // text. Without a matching ")" everything up to the end of the SQL is returned.
    const std::size_t start = tokens.position();
    int depth = 1;
    std::size_t end = sql.size();
    for (Token token = tokens.next(); token.kind != Token::End; token = tokens.next()) {
        if (token.kind == Token::Other && token.text == "(")
            ++depth;
        if (token.kind == Token::Other && token.text == ")" && --depth == 0) {
            // The position is already past the one-character ")", so one less leaves it out.
            end = tokens.position() - 1;
            break;
        }
    }
    return sql.substr(start, end - start);
}

// The table after FROM, at the place `tokens` has reached: "schema"."table" gives the table.
std::string tableAfterFrom(std::string_view sql, Tokenizer &tokens)
{
    Token token = tokens.next();
    if (token.kind == Token::Other && token.text == "(") {
        // For "(SELECT * FROM t)" the recursive call finds t. For "(a JOIN b)" it finds no FROM,
        // and the first token, a, is taken.
        const std::string_view inside = parenthesised(sql, tokens);
        // A subquery has a FROM of its own; a parenthesised join starts with its first table.
        if (std::string table = updateTableOf(inside); !table.empty())
            return table;
        Tokenizer first(inside);
        const Token name = first.next();
        return isName(name) ? name.text : std::string();
    }
    if (!isName(token))
        return {};
    std::string table = token.text;
    // Reads on a copy, so that `tokens` stays right behind the first name whether or not a dot
    // follows.
    Tokenizer lookAhead = tokens;
    const Token dot = lookAhead.next();
    if (dot.kind == Token::Other && dot.text == ".") {
        const Token second = lookAhead.next();
        if (isName(second))
            table = second.text;
    }
    return table;
}

} // namespace

bool EditTarget::hasKey() const
{
    // Only written columns are ever marked as key, so a table whose key is not among the result's
    // columns counts as having none.
    return std::any_of(columns.begin(), columns.end(), [](const EditColumn &column) { return column.key; });
}

std::string updateTableOf(std::string_view statement)
{
    // Only a FROM outside all parentheses counts: in "SELECT (SELECT 1 FROM x) FROM t" the inner
    // one is read at depth 1 and the answer is t. A semicolon at depth 0 ends the search, so a
    // later statement is never looked at.
    Tokenizer tokens(statement);
    int depth = 0;
    for (Token token = tokens.next(); token.kind != Token::End; token = tokens.next()) {
        if (token.kind == Token::Other) {
            if (token.text == "(")
                ++depth;
            else if (token.text == ")")
                --depth;
            else if (token.text == ";" && depth == 0)
                return {};
            continue;
        }
        // A quoted "from" is a Name token, not a Word, and so is not taken for the keyword.
        if (depth == 0 && token.kind == Token::Word && equalsIgnoringAsciiCase(token.text, "FROM"))
            return tableAfterFrom(statement, tokens);
    }
    return {};
}

EditTarget editTargetOf(TFDConnection &connection, const ResultSet &result)
{
    EditTarget target;
    target.table = updateTableOf(result.sql());
    // One entry per result column, in the same order, even if no table is found: the row functions
    // use one index for target columns and row values.
    for (const ColumnInfo &column : result.columns()) {
        EditColumn edit;
        edit.field = column.name;
        target.columns.push_back(std::move(edit));
    }
    if (target.table.empty())
        return target;

    // What the table's definition says of each of its columns.
    struct Definition {
        bool notNull;
        bool hasDefault;
        bool key;
        bool generated;
        std::string declaredType;
    };
    std::vector<std::pair<std::string, Definition>> definitions;
    std::size_t keyColumns = 0;
    Statement info(connection, "SELECT name, \"notnull\", dflt_value IS NOT NULL, pk, hidden, type "
                               "FROM pragma_table_xinfo(?1)");
    info.bindText(1, target.table);
    while (info.step()) {
        // The engine gives pk as the column's place in the primary key, counted from 1, and 0 for
        // a column outside it. PRIMARY KEY (a, b) yields 1 and 2, so both are keys and keyColumns
        // becomes 2.
        const bool key = info.columnInteger(3) > 0;
        keyColumns += key ? 1 : 0;
        definitions.push_back({toText(info.column(0)),
                               {info.columnInteger(1) != 0, info.columnInteger(2) != 0, key,
                                info.columnInteger(4) != 0, toText(info.column(5))}});
    }
    // Returns a pointer into `definitions`, which must not grow from here on.
    const auto definitionOf = [&](const std::string &name) -> const Definition * {
        for (const auto &[column, definition] : definitions) {
            if (equalsIgnoringAsciiCase(column, name))
                return &definition;
        }
        return nullptr;
    };

    // In a table WITHOUT ROWID an INTEGER PRIMARY KEY is an ordinary key the user must fill.
    Statement kind(connection, "SELECT wr FROM pragma_table_list(?1) ORDER BY schema <> 'temp' LIMIT 1");
    kind.bindText(1, target.table);
    const bool hasRowNumber = kind.step() && kind.columnInteger(0) == 0;

    for (std::size_t i = 0; i < result.columns().size(); ++i) {
        const ColumnInfo &origin = result.columns()[i];
        // An expression has no origin column, and in a join the columns of the other tables have a
        // different origin table; neither can be written through this target.
        if (origin.originColumn.empty() || !equalsIgnoringAsciiCase(origin.originTable, target.table))
            continue;
        const Definition *definition = definitionOf(origin.originColumn);
        // A nonzero `hidden` marks generated columns and the hidden columns of virtual tables;
        // these are left unwritten.
        if (!definition || definition->generated)
            continue;
        EditColumn &column = target.columns[i];
        column.written = true;
        column.name = origin.originColumn;
        column.key = definition->key;
        // A lone INTEGER PRIMARY KEY is the row number under another name.
        column.rowIdAlias = hasRowNumber && definition->key && keyColumns == 1 &&
                            equalsIgnoringAsciiCase(definition->declaredType, "INTEGER");
        // The engine fills in a row number by itself, and a default stands in for a missing value,
        // so neither has to be given by the user.
        column.required = definition->notNull && !definition->hasDefault && !column.rowIdAlias;
    }
    return target;
}

} // namespace rowsifter::db
