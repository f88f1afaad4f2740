#include "RowSources.h"

#include "db/sql/AsciiCase.h"
#include "db/sql/SqlTokenizer.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace rowsifter::db {

namespace {

// Deeper nesting than this is not followed; the result then counts as untraceable.
constexpr int kMaxDepth = 32;

bool isName(const Token &token) { return token.kind == Token::Word || token.kind == Token::Name; }
bool isSymbol(const Token &token, char symbol)
{
    return token.kind == Token::Other && token.text.size() == 1 && token.text[0] == symbol;
}
bool isKeyword(const Token &token, const char *keyword)
{
    return token.kind == Token::Word && equalsIgnoringAsciiCase(token.text, keyword);
}

// The text between the "(" just read and its ")", which is consumed too.
std::string_view parenthesised(std::string_view sql, Tokenizer &tokens)
{
    const std::size_t start = tokens.position();
    int depth = 1;
    for (Token token = tokens.next(); token.kind != Token::End; token = tokens.next()) {
        if (isSymbol(token, '('))
            ++depth;
        else if (isSymbol(token, ')') && --depth == 0)
            return sql.substr(start, tokens.position() - 1 - start);
    }
    return sql.substr(start);
}

bool startsQuery(std::string_view sql)
{
    const Token first = Tokenizer(sql).next();
    return isKeyword(first, "SELECT") || isKeyword(first, "WITH") || isKeyword(first, "VALUES");
}

// The SELECT of a CREATE VIEW text: everything after its first AS outside parentheses.
std::string_view viewBody(std::string_view createView)
{
    Tokenizer tokens(createView);
    for (Token token = tokens.next(); token.kind != Token::End; token = tokens.next()) {
        if (isSymbol(token, '('))
            parenthesised(createView, tokens);
        else if (isKeyword(token, "AS"))
            return createView.substr(tokens.position());
    }
    return {};
}

class SourceScanner {
public:
    SourceScanner(const std::string &table, const ViewDefinition &views) : m_table(table), m_views(views) {}

    RowSources statement(std::string_view sql, int depth);

private:
    enum class Clause { None, Columns, From, Other };

    RowSources resultColumn(std::string_view item, int depth);
    static bool firstColumnCarriesOrigin(std::string_view query);
    RowSources namedSource(const std::string &name, int depth);
    RowSources expand(const std::string &name, std::string_view body, int depth);
    void readWith(std::string_view sql, Tokenizer &tokens, Token &token);

    static void add(RowSources &sources, const RowSources &inner)
    {
        sources.instances += inner.instances;
        // A compound matters only where the table's rows pass through it.
        if (inner.compound && inner.instances > 0)
            sources.compound = true;
    }

    const std::string &m_table;
    const ViewDefinition &m_views;
    std::vector<std::pair<std::string, std::string>> m_ctes; // in scope: name, body
    std::vector<std::string> m_expanding;                  // CTEs and views being read now
};

void SourceScanner::readWith(std::string_view sql, Tokenizer &tokens, Token &token)
{
    token = tokens.next();
    if (isKeyword(token, "RECURSIVE"))
        token = tokens.next();
    while (isName(token)) {
        const std::string name = token.text;
        token = tokens.next();
        if (isSymbol(token, '(')) { // column names
            parenthesised(sql, tokens);
            token = tokens.next();
        }
        while (isKeyword(token, "AS") || isKeyword(token, "NOT") || isKeyword(token, "MATERIALIZED"))
            token = tokens.next();
        if (!isSymbol(token, '('))
            return;
        m_ctes.emplace_back(name, std::string(parenthesised(sql, tokens)));
        token = tokens.next();
        if (!isSymbol(token, ','))
            return;
        token = tokens.next();
    }
}

RowSources SourceScanner::statement(std::string_view sql, int depth)
{
    RowSources sources;
    if (depth > kMaxDepth) {
        sources.compound = true;
        sources.instances = 1;
        return sources;
    }
    const std::size_t ctesInScope = m_ctes.size();
    Tokenizer tokens(sql);
    Token token = tokens.next();
    if (isKeyword(token, "WITH"))
        readWith(sql, tokens, token);

    Clause clause = Clause::None;
    bool expectSource = false;
    std::size_t itemStart = 0; // where the result column being read began
    const auto endOfItem = [&](std::size_t end) {
        if (clause == Clause::Columns)
            add(sources, resultColumn(sql.substr(itemStart, end - itemStart), depth));
    };
    for (; token.kind != Token::End; token = tokens.next()) {
        if (clause == Clause::Columns && isSymbol(token, ',')) {
            endOfItem(tokens.position() - 1);
            itemStart = tokens.position();
            continue;
        }
        if (token.kind == Token::Word) {
            const std::string keyword = asciiUpper(token.text);
            if (keyword == "SELECT") {
                clause = Clause::Columns;
                itemStart = tokens.position();
                continue;
            }
            if (clause == Clause::Columns && (keyword == "DISTINCT" || keyword == "ALL") &&
                isAsciiBlank(sql.substr(itemStart, tokens.position() - token.text.size() - itemStart))) {
                itemStart = tokens.position();
                continue;
            }
            const bool endsColumns = keyword == "FROM" || keyword == "UNION" || keyword == "INTERSECT" ||
                                     keyword == "EXCEPT" || keyword == "WHERE" || keyword == "GROUP" ||
                                     keyword == "HAVING" || keyword == "WINDOW" || keyword == "ORDER" ||
                                     keyword == "LIMIT";
            if (endsColumns)
                endOfItem(tokens.position() - token.text.size());
            if (keyword == "FROM") {
                clause = Clause::From;
                expectSource = true;
                continue;
            }
            if (keyword == "UNION" || keyword == "INTERSECT" || keyword == "EXCEPT") {
                sources.compound = true;
                clause = Clause::None;
                continue;
            }
            if (keyword == "WHERE" || keyword == "GROUP" || keyword == "HAVING" || keyword == "WINDOW" ||
                keyword == "ORDER" || keyword == "LIMIT" || keyword == "VALUES") {
                clause = Clause::Other;
                continue;
            }
            if (clause == Clause::From && keyword == "JOIN") {
                expectSource = true;
                continue;
            }
        }
        if (clause == Clause::From && expectSource && isName(token)) {
            expectSource = false;
            std::string name = token.text;
            Tokenizer lookAhead = tokens;
            Token after = lookAhead.next();
            if (isSymbol(after, '.')) {
                const Token second = lookAhead.next();
                if (isName(second)) {
                    name = second.text;
                    tokens = lookAhead;
                    after = lookAhead.next();
                }
            }
            if (isSymbol(after, '(')) { // a table-valued function reads no table of ours
                tokens = lookAhead;
                parenthesised(sql, tokens);
                continue;
            }
            add(sources, namedSource(name, depth));
            continue;
        }
        if (isSymbol(token, '(')) {
            const std::string_view inside = parenthesised(sql, tokens);
            if (clause == Clause::From && expectSource) {
                expectSource = false;
                // A subquery, or a parenthesised join that is read as a FROM clause of its own.
                add(sources, startsQuery(inside) ? statement(inside, depth + 1)
                                                 : statement("SELECT * FROM " + std::string(inside), depth + 1));
            }
            continue;
        }
        if (clause == Clause::From && isSymbol(token, ','))
            expectSource = true;
    }
    endOfItem(sql.size());
    m_ctes.resize(ctesInScope);
    return sources;
}

RowSources SourceScanner::resultColumn(std::string_view item, int depth)
{
    // Only a subquery that is the whole result column passes an origin on, and only when its own
    // first result column is a column of a table, or again such a subquery (the engine reports
    // no origin for any other expression). Other subqueries give values, not rows of a table.
    Tokenizer tokens(item);
    if (!isSymbol(tokens.next(), '('))
        return {};
    const std::string_view inside = parenthesised(item, tokens);
    Token after = tokens.next();
    if (isKeyword(after, "AS"))
        after = tokens.next();
    if (isName(after))
        after = tokens.next();
    if (after.kind != Token::End || !startsQuery(inside) || !firstColumnCarriesOrigin(inside))
        return {};
    return statement(inside, depth + 1);
}

bool SourceScanner::firstColumnCarriesOrigin(std::string_view query)
{
    Tokenizer tokens(query);
    Token token = tokens.next();
    while (token.kind != Token::End && !isKeyword(token, "SELECT")) {
        if (isSymbol(token, '('))
            parenthesised(query, tokens); // a WITH clause
        token = tokens.next();
    }
    token = tokens.next();
    if (isKeyword(token, "DISTINCT") || isKeyword(token, "ALL"))
        token = tokens.next();
    if (isSymbol(token, '(')) {
        const std::string_view inside = parenthesised(query, tokens);
        return startsQuery(inside) ? firstColumnCarriesOrigin(inside) : true; // "((x))" is x
    }
    // A column: names (or "*") joined by dots, then the end of the result column: a comma, or a
    // word (FROM, AS, an alias). A keyword taken for a name errs on the safe side.
    bool name = false;
    for (; token.kind != Token::End; token = tokens.next()) {
        const bool word = isName(token) || isSymbol(token, '*');
        if (word && !name) {
            name = true;
            continue;
        }
        if (isSymbol(token, '.') && name) {
            name = false;
            continue;
        }
        return name && (isSymbol(token, ',') || isName(token));
    }
    return name;
}

RowSources SourceScanner::namedSource(const std::string &name, int depth)
{
    const auto cte = std::find_if(m_ctes.rbegin(), m_ctes.rend(),
                                  [&](const auto &entry) { return equalsIgnoringAsciiCase(entry.first, name); });
    if (cte != m_ctes.rend())
        return expand(name, cte->second, depth);
    if (equalsIgnoringAsciiCase(name, m_table)) {
        RowSources sources;
        sources.instances = 1;
        return sources;
    }
    if (const std::optional<std::string> view = m_views ? m_views(name) : std::nullopt)
        return expand(name, viewBody(*view), depth);
    return {};
}

RowSources SourceScanner::expand(const std::string &name, std::string_view body, int depth)
{
    // A recursive CTE names itself; its rows come from what its other arms read.
    const bool expanding = std::any_of(m_expanding.begin(), m_expanding.end(),
                                       [&](const std::string &open) { return equalsIgnoringAsciiCase(open, name); });
    if (expanding)
        return {};
    m_expanding.push_back(name);
    const RowSources sources = statement(std::string(body), depth + 1);
    m_expanding.pop_back();
    return sources;
}

} // namespace

RowSources rowSourcesOf(std::string_view statement, const std::string &table, const ViewDefinition &views)
{
    SourceScanner scanner(table, views);
    return scanner.statement(statement, 0);
}

} // namespace rowsifter::db
