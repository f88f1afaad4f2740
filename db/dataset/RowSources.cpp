#include "RowSources.h"

#include "db/sql/AsciiCase.h"
#include "db/sql/SqlTokenizer.h"

#include <algorithm>
#include <array>
#include <map>
#include <utility>
#include <vector>

namespace rowsifter::db {

namespace {

// Deeper nesting than this is not followed; the result then counts as untraceable.
constexpr int kMaxDepth = 32;

bool isSymbol(const Token &token, char symbol)
{
    return token.kind == Token::Other && token.text.size() == 1 && token.text[0] == symbol;
}
bool isKeyword(const Token &token, const char *keyword)
{
    return token.kind == Token::Word && equalsIgnoringAsciiCase(token.text, keyword);
}
template <std::size_t N> bool isOneOf(const Token &token, const std::array<const char *, N> &keywords)
{
    return std::any_of(keywords.begin(), keywords.end(),
                       [&](const char *keyword) { return isKeyword(token, keyword); });
}
// Where the grammar expects a name (a FROM item, a CTE, an alias), the engine reads a string
// literal as one: FROM 't' reads the table t.
bool isNameHere(const Token &token)
{
    return token.kind == Token::Word || token.kind == Token::Name || token.kind == Token::String;
}

// The keywords that end a result column or the FROM clause of a SELECT. FROM right after
// DISTINCT is the operator IS [NOT] DISTINCT FROM, and WINDOW is a keyword only where the
// tokenizer leaves it a Word.
constexpr std::array kClauseKeywords{"FROM",  "WHERE",  "GROUP", "HAVING",    "WINDOW",
                                     "ORDER", "LIMIT",  "UNION", "INTERSECT", "EXCEPT"};
bool endsClause(const Token &token, const Token &previous)
{
    return isOneOf(token, kClauseKeywords) && !(isKeyword(token, "FROM") && isKeyword(previous, "DISTINCT"));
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

// `sql` without the brackets that enclose all of it, however many: "((x))" is "x".
std::string_view unwrapped(std::string_view sql)
{
    for (;;) {
        Tokenizer tokens(sql);
        if (!isSymbol(tokens.next(), '('))
            return sql;
        const std::string_view inside = parenthesised(sql, tokens);
        if (tokens.next().kind != Token::End)
            return sql;
        sql = inside;
    }
}

bool startsQuery(std::string_view sql)
{
    const Token first = Tokenizer(sql).next();
    return isKeyword(first, "SELECT") || isKeyword(first, "WITH") || isKeyword(first, "VALUES");
}

// Whether the rest of a result column, after its expression, is at most an alias.
bool onlyAliasFollows(Tokenizer &tokens)
{
    Token token = tokens.next();
    if (isKeyword(token, "AS"))
        token = tokens.next();
    if (isNameHere(token))
        token = tokens.next();
    return token.kind == Token::End;
}

// The first result column of `items` (the text after SELECT, or a row of VALUES).
std::string_view firstItem(std::string_view items)
{
    Tokenizer tokens(items);
    Token previous;
    for (Token token = tokens.next(); token.kind != Token::End; previous = token, token = tokens.next()) {
        if (isSymbol(token, '('))
            parenthesised(items, tokens);
        else if (isSymbol(token, ',') || endsClause(token, previous))
            return items.substr(0, tokens.position() - token.text.size());
    }
    return items;
}

bool firstColumnCarriesOrigin(std::string_view query, int depth);

// Whether the engine can report an origin for a result column (`item`, its alias included): it
// does for a column of a FROM item and for a subquery whose own first column has one, however
// many brackets enclose them, and for no other expression: not for "+x", "x COLLATE y", "f(x)".
// A keyword taken for a column errs on the safe side, as does nesting beyond kMaxDepth.
bool carriesOrigin(std::string_view item, int depth)
{
    if (depth > kMaxDepth)
        return true;
    Tokenizer tokens(item);
    Token token = tokens.next();
    if (isSymbol(token, '(')) {
        const std::string_view inside = unwrapped(parenthesised(item, tokens));
        if (!onlyAliasFollows(tokens))
            return false;
        return startsQuery(inside) ? firstColumnCarriesOrigin(inside, depth + 1) : carriesOrigin(inside, depth + 1);
    }
    // A column: names, or a "*" last, joined by dots. A string names a table only before a dot.
    static constexpr std::array kNoColumn{"CASE", "CAST", "EXISTS", "NOT", "NULL", "CURRENT_DATE", "CURRENT_TIME",
                                          "CURRENT_TIMESTAMP", "RAISE"};
    const auto startsColumn = [&tokens](const Token &word) {
        if (isSymbol(word, '*'))
            return true;
        if (word.kind == Token::String) {
            Tokenizer ahead = tokens;
            return isSymbol(ahead.next(), '.');
        }
        return word.kind == Token::Name || (word.kind == Token::Word && !isOneOf(word, kNoColumn));
    };
    if (!startsColumn(token))
        return false;
    for (token = tokens.next(); isSymbol(token, '.'); token = tokens.next()) {
        if (!isNameHere(token = tokens.next()) && !isSymbol(token, '*'))
            return false;
    }
    // What may follow a column: nothing, or an alias. These words carry the expression on.
    static constexpr std::array kOperators{"AND",   "OR",    "NOT",    "IS",     "ISNULL",  "NOTNULL", "IN",
                                           "LIKE",  "GLOB",  "REGEXP", "MATCH",  "BETWEEN", "COLLATE", "ESCAPE"};
    if (token.kind == Token::End || isKeyword(token, "AS") || token.kind == Token::Name ||
        token.kind == Token::String)
        return true;
    return token.kind == Token::Word && !isOneOf(token, kOperators);
}

bool firstColumnCarriesOrigin(std::string_view query, int depth)
{
    Tokenizer tokens(query);
    Token token = tokens.next();
    while (token.kind != Token::End && !isKeyword(token, "SELECT") && !isKeyword(token, "VALUES")) {
        if (isSymbol(token, '('))
            parenthesised(query, tokens); // a WITH clause
        token = tokens.next();
    }
    if (isKeyword(token, "VALUES")) {
        if (!isSymbol(tokens.next(), '('))
            return false;
        return carriesOrigin(firstItem(parenthesised(query, tokens)), depth);
    }
    std::size_t start = tokens.position();
    Tokenizer ahead = tokens;
    if (const Token quantifier = ahead.next(); isKeyword(quantifier, "DISTINCT") || isKeyword(quantifier, "ALL"))
        start = ahead.position();
    return token.kind != Token::End && carriesOrigin(firstItem(query.substr(start)), depth);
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

struct Cte {
    std::string name;
    std::string body;
};

// The CTEs that a name in a FROM clause may mean: those of the WITH clauses around it, the
// innermost first. Every CTE of one WITH sees all of that WITH's CTEs, itself included (the
// engine reads a CTE's own name in its body as the CTE, recursive or not). A view starts from
// an empty scope: the CTEs of the statement that names it do not reach into its body.
struct Scope {
    const Scope *outer = nullptr;
    std::vector<Cte> ctes;
};

class SourceScanner {
public:
    SourceScanner(const std::string &table, const ViewDefinition &views) : m_table(table), m_views(views) {}

    RowSources statement(std::string_view sql, const Scope *outer, int depth);

private:
    enum class Clause { None, Columns, From, Values, Other };

    static Token readWith(std::string_view sql, Tokenizer &tokens, Scope &scope);
    RowSources resultColumn(std::string_view item, const Scope &scope, int depth);
    RowSources namedSource(const std::string &name, bool qualified, const Scope &scope, int depth);
    RowSources view(const std::string &name, int depth);

    static void add(RowSources &sources, const RowSources &inner)
    {
        sources.instances += inner.instances;
        // A compound matters only where the table's rows pass through it.
        if (inner.compound && inner.instances > 0)
            sources.compound = true;
    }

    const std::string &m_table;
    const ViewDefinition &m_views;
    std::vector<const Cte *> m_openCtes;   // CTEs being read now
    std::vector<std::string> m_openViews; // views being read now
    // What each CTE and view read gave: a body reads the same wherever it is named, and
    // CTEs that name each other twice over would otherwise cost 2^n readings.
    std::map<const Cte *, RowSources> m_cteSources;
    std::map<std::string, RowSources> m_viewSources; // by the name in lower case
};

// Reads the CTEs of the WITH just read into `scope`; returns the token after them.
Token SourceScanner::readWith(std::string_view sql, Tokenizer &tokens, Scope &scope)
{
    Token token = tokens.next();
    if (isKeyword(token, "RECURSIVE"))
        token = tokens.next();
    while (isNameHere(token)) {
        std::string name = token.text;
        token = tokens.next();
        if (isSymbol(token, '(')) { // column names
            parenthesised(sql, tokens);
            token = tokens.next();
        }
        if (!isKeyword(token, "AS"))
            return token;
        token = tokens.next();
        if (isKeyword(token, "NOT"))
            token = tokens.next();
        if (isKeyword(token, "MATERIALIZED"))
            token = tokens.next();
        if (!isSymbol(token, '('))
            return token;
        scope.ctes.push_back({std::move(name), std::string(parenthesised(sql, tokens))});
        token = tokens.next();
        if (!isSymbol(token, ','))
            return token;
        token = tokens.next();
    }
    return token;
}

RowSources SourceScanner::statement(std::string_view sql, const Scope *outer, int depth)
{
    RowSources sources;
    if (depth > kMaxDepth) {
        sources.compound = true;
        sources.instances = 1;
        return sources;
    }
    Scope scope{outer, {}};
    Tokenizer tokens(sql);
    Token token = tokens.next();
    if (isKeyword(token, "WITH"))
        token = readWith(sql, tokens, scope);

    Clause clause = Clause::None;
    bool expectSource = false;
    std::size_t itemStart = 0; // where the result column being read began
    const auto endOfItem = [&](std::size_t end) {
        if (clause == Clause::Columns)
            add(sources, resultColumn(sql.substr(itemStart, end - itemStart), scope, depth));
    };
    Token previous;
    for (; token.kind != Token::End; previous = token, token = tokens.next()) {
        if (isSymbol(token, '(')) {
            const std::string_view inside = parenthesised(sql, tokens);
            if (clause == Clause::From && expectSource) {
                expectSource = false;
                // A subquery, or a parenthesised join that is read as a FROM clause of its own.
                const std::string join = startsQuery(inside) ? std::string() : "SELECT * FROM " + std::string(inside);
                add(sources, statement(join.empty() ? inside : join, &scope, depth + 1));
            } else if (clause == Clause::Values) {
                // Each value of a row is a result column.
                for (std::string_view row = inside; !row.empty();) {
                    const std::string_view item = firstItem(row);
                    add(sources, resultColumn(item, scope, depth));
                    row = item.size() < row.size() ? row.substr(item.size() + 1) : std::string_view();
                }
            }
            continue;
        }
        if (isSymbol(token, ',')) {
            if (clause == Clause::Columns) {
                endOfItem(tokens.position() - 1);
                itemStart = tokens.position();
            } else if (clause == Clause::From) {
                expectSource = true;
            } else if (clause == Clause::Values) {
                sources.compound = true; // several rows are joined as a UNION ALL
            }
            continue;
        }
        if (clause == Clause::From && expectSource && isNameHere(token)) {
            expectSource = false;
            std::string name = token.text;
            bool qualified = false;
            Tokenizer lookAhead = tokens;
            Token after = lookAhead.next();
            if (isSymbol(after, '.')) {
                const Token second = lookAhead.next();
                if (isNameHere(second)) {
                    name = second.text;
                    qualified = true;
                    tokens = lookAhead;
                    after = lookAhead.next();
                }
            }
            if (isSymbol(after, '(')) { // a table-valued function reads no table of ours
                tokens = lookAhead;
                parenthesised(sql, tokens);
                continue;
            }
            add(sources, namedSource(name, qualified, scope, depth));
            continue;
        }
        if (token.kind != Token::Word)
            continue;
        const std::size_t tokenStart = tokens.position() - token.text.size();
        if (isKeyword(token, "SELECT")) {
            clause = Clause::Columns;
            itemStart = tokens.position();
        } else if (clause == Clause::Columns && (isKeyword(token, "DISTINCT") || isKeyword(token, "ALL")) &&
                   isAsciiBlank(sql.substr(itemStart, tokenStart - itemStart))) {
            itemStart = tokens.position();
        } else if (endsClause(token, previous)) {
            endOfItem(tokenStart);
            if (isKeyword(token, "FROM")) {
                clause = Clause::From;
                expectSource = true;
            } else if (isKeyword(token, "UNION") || isKeyword(token, "INTERSECT") || isKeyword(token, "EXCEPT")) {
                sources.compound = true;
                clause = Clause::None;
            } else {
                clause = Clause::Other;
            }
        } else if (isKeyword(token, "VALUES")) {
            clause = Clause::Values;
        } else if (clause == Clause::From && isKeyword(token, "JOIN")) {
            expectSource = true;
        }
    }
    endOfItem(sql.size());
    // Another scope may take these CTEs' places in memory.
    for (const Cte &cte : scope.ctes)
        m_cteSources.erase(&cte);
    return sources;
}

RowSources SourceScanner::resultColumn(std::string_view item, const Scope &scope, int depth)
{
    // Only a subquery that is the whole result column passes an origin on, and only when its own
    // first result column has one. Other subqueries give values, not rows of a table.
    Tokenizer tokens(item);
    if (!isSymbol(tokens.next(), '('))
        return {};
    const std::string_view inside = unwrapped(parenthesised(item, tokens));
    if (!onlyAliasFollows(tokens) || !startsQuery(inside) || !firstColumnCarriesOrigin(inside, depth))
        return {};
    return statement(inside, &scope, depth + 1);
}

RowSources SourceScanner::namedSource(const std::string &name, bool qualified, const Scope &scope, int depth)
{
    // A schema-qualified name never means a CTE.
    for (const Scope *in = qualified ? nullptr : &scope; in; in = in->outer) {
        for (const Cte &cte : in->ctes) {
            if (!equalsIgnoringAsciiCase(cte.name, name))
                continue;
            // A recursive CTE names itself; its rows come from what its other arms read.
            if (std::find(m_openCtes.begin(), m_openCtes.end(), &cte) != m_openCtes.end())
                return {};
            if (const auto known = m_cteSources.find(&cte); known != m_cteSources.end())
                return known->second;
            m_openCtes.push_back(&cte);
            const RowSources sources = statement(cte.body, in, depth + 1);
            m_openCtes.pop_back();
            m_cteSources.emplace(&cte, sources);
            return sources;
        }
    }
    RowSources sources;
    if (equalsIgnoringAsciiCase(name, m_table))
        sources.instances = 1;
    // A view of the table's name in another schema may be what the name means: count it too.
    add(sources, view(name, depth));
    return sources;
}

RowSources SourceScanner::view(const std::string &name, int depth)
{
    const std::string key = asciiLower(name);
    if (!m_views || std::find(m_openViews.begin(), m_openViews.end(), key) != m_openViews.end())
        return {};
    if (const auto known = m_viewSources.find(key); known != m_viewSources.end())
        return known->second;
    RowSources sources;
    if (const std::optional<std::string> definition = m_views(name)) {
        m_openViews.push_back(key);
        sources = statement(viewBody(*definition), nullptr, depth + 1);
        m_openViews.pop_back();
    }
    m_viewSources.emplace(key, sources);
    return sources;
}

} // namespace

RowSources rowSourcesOf(std::string_view statement, const std::string &table, const ViewDefinition &views)
{
    SourceScanner scanner(table, views);
    return scanner.statement(statement, nullptr, 0);
}

} // namespace rowsifter::db
