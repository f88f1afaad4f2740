// The source scan of a statement against statements put together from pieces whose share in
// the instances of table t is known by construction: the table under every spelling, CTEs that
// read it or take its name, views, subqueries in FROM and as result columns in any number of
// brackets, joins through a table whose columns are named like keywords, and filters that read
// the table without feeding the result. Every statement must prepare on a database of that
// schema, so the generator cannot drift into text that the engine would refuse.
#include "db/dataset/RowSources.h"

#include "db/sql/AsciiCase.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace rowsifter::db {
namespace {

constexpr const char *kSchema = R"(
    CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT, window INTEGER);
    CREATE TABLE u(id INTEGER PRIMARY KEY, v TEXT, window INTEGER, "with", recursive, materialized, over, filter,
                   rows, range, first, last, key, "left", natural);
    CREATE VIEW vt AS SELECT id, v, window FROM t;
    CREATE VIEW vtt AS SELECT a.id, b.v, a.window FROM t a JOIN main.t b ON b.id = a.id;
    CREATE VIEW vu AS SELECT id, v, window FROM u;
    CREATE VIEW vtc AS WITH t AS (SELECT * FROM main.t) SELECT id, v, window FROM t;
    CREATE VIEW vx AS SELECT id, v, window FROM t UNION ALL SELECT id, v, window FROM u;
)";

// What a piece of text contributes: the instances of t that feed its rows, and whether a
// compound operator lies on their way.
struct Sources {
    int instances = 0;
    bool compound = false;
};

void add(Sources &to, const Sources &piece)
{
    to.instances += piece.instances;
    to.compound = to.compound || (piece.compound && piece.instances > 0);
}

struct Piece {
    std::string sql;
    Sources sources;
};

class StatementGenerator {
public:
    explicit StatementGenerator(std::uint32_t seed) : m_random(seed) {}

    Piece statement()
    {
        m_aliases = 0;
        m_scopes.clear();
        return select(0, true);
    }

private:
    // A FROM item before its alias.
    struct Item {
        std::string sql;
        Sources sources;
        bool columns = true;         // has the columns id, v and window
        bool keywordColumns = false; // is table u, whose columns are named like keywords
        int keywordTables = 0;       // tables with such columns in it (json_each has "key")
    };
    struct Aliased {
        Item item;
        std::string alias;
    };
    // A CTE in scope. Its sources are unknown, and its name may not be used, until its body is
    // written: not in that body, nor in the bodies of siblings written before it.
    struct Cte {
        std::string name;
        std::optional<Sources> sources;
    };

    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_random); }
    bool chance(int percent) { return pick(100) < percent; }
    template <typename T> const T &oneOf(const std::vector<T> &choices) { return choices[pick(int(choices.size()))]; }

    // Keywords in any letter case.
    std::string keyword(const std::string &word)
    {
        switch (pick(3)) {
        case 0:
            return asciiLower(word);
        case 1:
            return asciiUpper(word.substr(0, 1)) + asciiLower(word.substr(1));
        default:
            return word;
        }
    }

    // Blanks between tokens, now and then a comment that names the table.
    std::string gap()
    {
        static const std::vector<std::string> gaps{" ", " ", " ", "\n  ", " /* from t, main.t */ ", " -- join t\n"};
        return oneOf(gaps);
    }

    std::string spelled(const std::string &name)
    {
        switch (pick(6)) {
        case 0:
            return '"' + name + '"';
        case 1:
            return '[' + name + ']';
        case 2:
            return '`' + name + '`';
        case 3:
            return '\'' + name + '\'';
        case 4:
            return asciiUpper(name);
        default:
            return name;
        }
    }

    const Cte *lookUp(const std::string &name) const
    {
        for (auto scope = m_scopes.rbegin(); scope != m_scopes.rend(); ++scope) {
            for (const Cte &cte : *scope) {
                if (equalsIgnoringAsciiCase(cte.name, name))
                    return &cte;
            }
        }
        return nullptr;
    }

    // A table or view by its bare name: a CTE of that name when one is in scope. Empty when the
    // bare name may not be used here.
    std::optional<Sources> bare(const std::string &name, const Sources &schemaObject) const
    {
        const Cte *cte = lookUp(name);
        return cte ? cte->sources : schemaObject;
    }

    Item table(const std::string &name, const Sources &sources)
    {
        if (const std::optional<Sources> meant = bare(name, sources); meant && chance(60))
            return {spelled(name), *meant};
        static const std::vector<std::string> schemas{"main.", "\"main\".", "main . ", "'main'.", "[main].", "MAIN."};
        return {oneOf(schemas) + spelled(name), sources};
    }

    Item fromItem(int depth)
    {
        for (;;) {
            switch (pick(depth < 2 ? 13 : 9)) {
            case 0:
            case 1:
                return table("t", {1, false});
            case 2:
            case 3: {
                Item u = table("u", {});
                u.keywordColumns = true;
                u.keywordTables = 1;
                return u;
            }
            case 4: {
                static const std::vector<std::pair<std::string, Sources>> views{
                    {"vt", {1, false}}, {"vtt", {2, false}}, {"vu", {}}, {"vtc", {1, false}}, {"vx", {1, true}}};
                const auto &[name, sources] = oneOf(views);
                return table(name, sources);
            }
            case 5:
            case 6:
            case 7: {
                std::vector<const Cte *> usable;
                for (const auto &scope : m_scopes) {
                    for (const Cte &cte : scope) {
                        if (lookUp(cte.name) == &cte && cte.sources)
                            usable.push_back(&cte);
                    }
                }
                if (usable.empty())
                    continue;
                const Cte *cte = oneOf(usable);
                return {spelled(cte->name), *cte->sources};
            }
            case 8:
                if (chance(50))
                    return {"json_each('[1, 2]')", {}, false, false, 1};
                return {"json_each((SELECT json_group_array(y.v) FROM " + withColumns(depth + 1).sql + " y))", {},
                        false, false, 1};
            case 9:
            case 10: {
                const Piece inner = select(depth + 1, false);
                std::string sql = "(" + inner.sql + ")";
                for (int brackets = pick(3); brackets > 0; --brackets)
                    sql = "(" + sql + ")";
                return {sql, inner.sources};
            }
            case 11: {
                const Item first = withColumns(depth + 1);
                const Item second = withColumns(depth + 1);
                const Sources sources{first.sources.instances + second.sources.instances, true};
                return {"(SELECT x.id, x.v, x.window FROM " + first.sql + " x " + keyword("UNION ALL") +
                            " SELECT y.id, y.v, y.window FROM " + second.sql + " y)",
                        sources};
            }
            default: {
                const Item first = fromItem(depth + 1);
                const Item second = fromItem(depth + 1);
                Sources sources;
                add(sources, first.sources);
                add(sources, second.sources);
                const std::string p = "p" + std::to_string(++m_aliases);
                const std::string q = "p" + std::to_string(++m_aliases);
                return {"(" + first.sql + " " + p + gap() + keyword("JOIN") + " " + second.sql + " " + q + " ON 1)",
                        sources, false, false, first.keywordTables + second.keywordTables};
            }
            }
        }
    }

    Item withColumns(int depth)
    {
        for (;;) {
            Item item = fromItem(depth);
            if (item.columns)
                return item;
        }
    }

    // A scalar subquery that is a whole result column; it carries its rows' table on only when
    // its own first column is a column.
    Piece scalarColumn(const std::string &outer, int depth)
    {
        const Item item = withColumns(depth + 1);
        static const std::vector<std::string> columns{"y.v", "y.id", "(y.v)", "y.window", "((y.v))"};
        static const std::vector<std::string> expressions{
            "count(*)",           "+y.v",    "y.v || ''",     "y.v COLLATE NOCASE", "max(y.v)", "upper(y.v)",
            "CASE WHEN 1 THEN y.v END", "1", "'from t'", "y.id + 1", "CAST(y.v AS TEXT)", "y.v IS NULL"};
        const bool column = chance(60);
        std::string sql = "(" + keyword("SELECT") + " " + (column ? oneOf(columns) : oneOf(expressions)) + gap() +
                          keyword("FROM") + " " + item.sql + " y " + keyword("WHERE") + " y.id = " + outer +
                          ".id + 1 LIMIT 1)";
        for (int brackets = pick(3); brackets > 0; --brackets)
            sql = "(" + sql + ")";
        return {sql, column ? item.sources : Sources{}};
    }

    // A condition on the items of `visible`; a bare column name must be unique among `all`,
    // the whole FROM clause, where the engine looks it up.
    std::string condition(const std::vector<Aliased> &visible, const std::vector<Aliased> &all, int depth)
    {
        std::vector<const Aliased *> readable;
        for (const Aliased &item : visible) {
            if (item.item.columns)
                readable.push_back(&item);
        }
        int keywordTables = 0;
        for (const Aliased &item : all)
            keywordTables += item.item.keywordTables;
        std::string sql;
        for (int terms = 1 + pick(2); terms > 0; --terms) {
            if (!sql.empty())
                sql += " " + keyword(chance(50) ? "AND" : "OR") + " ";
            if (readable.empty()) {
                sql += chance(50) ? "1" : ".5 < 1";
                continue;
            }
            const std::string a = oneOf(readable)->alias;
            const std::string b = oneOf(readable)->alias;
            switch (pick(10)) {
            case 0:
                sql += a + ".id = " + b + ".id + 1";
                break;
            case 1:
                sql += a + ".window = " + b + ".window";
                break;
            case 2:
                sql += a + ".id IN (SELECT z.id FROM " + fromItem(depth + 1).sql + " z)";
                break;
            case 3:
                sql += "EXISTS (SELECT 1 FROM " + withColumns(depth + 1).sql + " z WHERE z.id = " + a + ".id)";
                break;
            case 4:
                sql += "(SELECT count(*) FROM " + fromItem(depth + 1).sql + ") >= 0";
                break;
            case 5:
                sql += a + ".v " + keyword("IS NOT DISTINCT FROM") + " (SELECT z.v FROM " +
                       withColumns(depth + 1).sql + " z LIMIT 1)";
                break;
            case 6:
                sql += a + ".v " + keyword("IS DISTINCT FROM") + " 'join t x'";
                break;
            case 7:
                sql += a + ".id = " + oneOf(std::vector<std::string>{":where", "@order", "$limit", "?1"}) +
                       " OR .5 < 1";
                break;
            default: {
                std::vector<const Aliased *> keywordItems;
                for (const Aliased &item : visible) {
                    if (item.item.keywordColumns)
                        keywordItems.push_back(&item);
                }
                static const std::vector<std::string> names{"with",  "recursive", "materialized", "over", "filter",
                                                            "rows",  "range",     "first",        "last", "key"};
                if (keywordItems.empty()) {
                    sql += a + ".window IS NOT NULL";
                } else if (keywordTables == 1 && chance(50)) {
                    sql += oneOf(names) + " IS NULL OR " + oneOf(names) + " = " + a + ".window";
                } else {
                    const std::string k = oneOf(keywordItems)->alias;
                    sql += k + "." + oneOf(names) + " = " + a + ".window OR " + k + "." +
                           oneOf(std::vector<std::string>{"left", "natural", "window"}) + " IS NULL";
                }
            }
            }
        }
        return sql;
    }

    // WITH and its CTEs, put into a new scope; their bodies are written in a random order and
    // each may read the siblings written before it, whatever their places in the text.
    std::string with(int depth)
    {
        static const std::vector<std::string> pool{"c1", "c2", "t", "vt", "materialized", "window", "cte"};
        std::vector<std::string> names = pool;
        std::shuffle(names.begin(), names.end(), m_random);
        names.resize(1 + pick(3));
        m_scopes.emplace_back();
        for (const std::string &name : names)
            m_scopes.back().push_back({name, std::nullopt});

        std::vector<std::string> bodies(names.size());
        bool recursive = false;
        for (std::size_t i = 0; i < names.size(); ++i) {
            std::string &body = bodies[i];
            const std::string header = spelled(names[i]) + (chance(30) ? "(id, v, window)" : "") + " " +
                                       keyword("AS") + " " +
                                       oneOf(std::vector<std::string>{"", "", keyword("MATERIALIZED") + " ",
                                                                      keyword("NOT MATERIALIZED") + " "});
            Sources sources;
            if (chance(20)) {
                // A recursive CTE: its own name in the second arm reads its rows, not a table.
                recursive = true;
                const Item first = withColumns(depth + 1);
                sources = {first.sources.instances, true};
                body = header + "(SELECT x.id, x.v, x.window FROM " + first.sql + " x " + keyword("UNION ALL") +
                       " SELECT id + 1, v, window FROM " + spelled(names[i]) + " WHERE id < 0)";
            } else {
                const Piece inner = select(depth + 1, false);
                sources = inner.sources;
                body = header + "(" + inner.sql + ")";
            }
            m_scopes.back()[i].sources = sources;
        }
        std::vector<std::size_t> order(names.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::shuffle(order.begin(), order.end(), m_random);
        std::string sql = keyword("WITH") + " " + (recursive || chance(20) ? keyword("RECURSIVE") + " " : "");
        for (std::size_t i = 0; i < order.size(); ++i)
            sql += (i ? "," + gap() : "") + bodies[order[i]];
        return sql + gap();
    }

    // A SELECT; below the top its columns are id, v and window, as the pieces above expect.
    Piece select(int depth, bool top)
    {
        const std::size_t scopes = m_scopes.size();
        Piece piece;
        if (depth < 2 && chance(top ? 40 : 15))
            piece.sql = with(depth);

        // Aliases named like keywords, unique in this FROM clause (x, y and z are the subqueries').
        std::vector<std::string> aliases{"window", "over", "filter", "rows",         "range", "first", "last",
                                         "key",    "a",    "b",      "materialized", "c",     "with",  "recursive"};
        std::shuffle(aliases.begin(), aliases.end(), m_random);
        std::vector<Aliased> items;
        items.push_back({withColumns(depth), aliases[0]});
        for (int more = pick(3); more > 0; --more)
            items.push_back({fromItem(depth), aliases[items.size()]});

        std::string from = keyword("FROM") + " ";
        for (std::size_t i = 0; i < items.size(); ++i) {
            add(piece.sources, items[i].item.sources);
            // After ")" the engine reads OVER before a name as the keyword.
            const bool as = chance(30) || (items[i].alias == "over" && items[i].item.sql.back() == ')');
            const std::string alias = (as ? keyword("AS") + " " : "") + items[i].alias;
            if (i == 0) {
                from += items[i].item.sql + " " + alias;
                continue;
            }
            // Not RIGHT or FULL: 3.40 refuses some of their combinations with views and compounds.
            static const std::vector<std::string> joins{",",          "JOIN",         "LEFT JOIN",      "INNER JOIN",
                                                        "CROSS JOIN", "NATURAL JOIN", "LEFT OUTER JOIN"};
            const std::string join = oneOf(joins);
            from += (join == "," ? "," : gap() + keyword(join)) + " " + items[i].item.sql + " " + alias;
            if (join.find("JOIN") != std::string::npos && join != "CROSS JOIN" && join != "NATURAL JOIN") {
                const std::vector<Aliased> visible(items.begin(), items.begin() + long(i) + 1);
                from += gap() + keyword("ON") + " " + condition(visible, items, depth);
            }
        }

        const std::string &x = items.front().alias;
        std::string columns;
        if (!top) {
            std::string v = x + ".v";
            if (depth < 2 && chance(25)) {
                const Piece scalar = scalarColumn(x, depth);
                v = scalar.sql + " " + keyword("AS") + " v";
                add(piece.sources, scalar.sources);
            }
            columns = x + ".id, " + v + ", " + x + ".window";
        } else {
            for (int count = 1 + pick(4); count > 0; --count) {
                if (!columns.empty())
                    columns += "," + gap();
                switch (pick(depth < 2 ? 9 : 6)) {
                case 0:
                    columns += "*";
                    break;
                case 1:
                    columns += x + ".id";
                    break;
                case 2:
                    columns += x + ".v " + oneOf(std::vector<std::string>{"window", "'first'", "\"over\"", "AS rows"});
                    break;
                case 3:
                    columns += x + ".window";
                    break;
                case 4:
                    columns += keyword("count(*) OVER ()");
                    break;
                case 5:
                    columns += keyword("count(*) FILTER (WHERE ") + x + ".id > 0) " + keyword("OVER") +
                               " (PARTITION BY " + x + ".window)";
                    break;
                case 6:
                case 7: {
                    const Piece scalar = scalarColumn(x, depth);
                    columns += scalar.sql + oneOf(std::vector<std::string>{"", " nv", " AS window", " 'over'"});
                    add(piece.sources, scalar.sources);
                    break;
                }
                default: {
                    // A subquery inside an expression gives a value, not a row of its table.
                    const Piece scalar = scalarColumn(x, depth);
                    columns += oneOf(std::vector<std::string>{"coalesce(" + scalar.sql + ", '')", "+" + scalar.sql,
                                                              scalar.sql + " || ''", scalar.sql + " COLLATE NOCASE",
                                                              scalar.sql + " IS NULL"});
                }
                }
            }
        }
        piece.sql += keyword("SELECT") + " " + (chance(10) ? keyword("DISTINCT") + " " : "") + columns + gap() + from;
        if (chance(40))
            piece.sql += gap() + keyword("WHERE") + " " + condition(items, items, depth);
        if (top && chance(20))
            piece.sql += " " + keyword("WINDOW") + " w " + keyword("AS") + " (ORDER BY " + x + ".id)";
        if (top && chance(20))
            piece.sql += " " + keyword("ORDER BY") + " 1";
        if (chance(20))
            piece.sql += " " + keyword("LIMIT") + " 50 " + keyword("OFFSET") + " 0";
        m_scopes.resize(scopes);
        return piece;
    }

    std::mt19937 m_random;
    int m_aliases = 0;
    std::vector<std::vector<Cte>> m_scopes; // innermost last
};

TEST(RowSources, GeneratedStatementsCountTheInstancesTheyWereBuiltFrom)
{
    sqlite3 *raw = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &raw), SQLITE_OK);
    const std::unique_ptr<sqlite3, decltype(&sqlite3_close)> db(raw, sqlite3_close);
    ASSERT_EQ(sqlite3_exec(raw, kSchema, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(raw);
    std::map<std::string, std::string> views;
    sqlite3_stmt *read = nullptr;
    ASSERT_EQ(
        sqlite3_prepare_v2(raw, "SELECT lower(name), sql FROM sqlite_schema WHERE type = 'view'", -1, &read, nullptr),
        SQLITE_OK);
    while (sqlite3_step(read) == SQLITE_ROW)
        views[reinterpret_cast<const char *>(sqlite3_column_text(read, 0))] =
            reinterpret_cast<const char *>(sqlite3_column_text(read, 1));
    sqlite3_finalize(read);
    const ViewDefinition definition = [&views](const std::string &name) -> std::optional<std::string> {
        const auto found = views.find(asciiLower(name));
        return found == views.end() ? std::nullopt : std::optional(found->second);
    };

    StatementGenerator generator(20260523);
    std::map<int, int> byInstances;
    int compounds = 0;
    for (int i = 0; i < 3000; ++i) {
        const Piece piece = generator.statement();
        sqlite3_stmt *statement = nullptr;
        const char *tail = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(raw, piece.sql.c_str(), -1, &statement, &tail), SQLITE_OK)
            << sqlite3_errmsg(raw) << "\n" << piece.sql;
        sqlite3_finalize(statement);
        ASSERT_EQ(std::string(tail), "") << piece.sql;

        const RowSources found = rowSourcesOf(piece.sql, "t", definition);
        ASSERT_EQ(found.instances, piece.sources.instances) << piece.sql;
        ASSERT_EQ(found.compound, piece.sources.compound) << piece.sql;
        ++byInstances[std::min(piece.sources.instances, 2)];
        compounds += piece.sources.compound ? 1 : 0;
    }
    // The mix that makes the comparison worth something: results that are traceable, that read
    // the table twice or more, that do not read it, and that pass a compound.
    EXPECT_GT(byInstances[0], 300);
    EXPECT_GT(byInstances[1], 300);
    EXPECT_GT(byInstances[2], 300);
    EXPECT_GT(compounds, 300);
}

// Disguises outside the generator's pieces, where the engine's own behaviour decides.
TEST(RowSources, ReadsValuesRowsViewsNamedLikeTheTableAndDeepNesting)
{
    std::string deep = "t";
    for (int level = 0; level < 40; ++level)
        deep = "(SELECT * FROM " + deep + ")";
    const struct {
        const char *name;
        std::string statement;
        bool traceable;
    } cases[] = {
        // The engine reports the origin of a VALUES row's scalar subquery as it does a column's.
        {"values row", "SELECT x.id, w.column1 FROM t x, (VALUES ((SELECT v FROM t LIMIT 1))) w", false},
        {"values rows", "SELECT w.column1 FROM (VALUES ((SELECT v FROM t LIMIT 1)), ('b')) w", false},
        {"values of no table", "SELECT x.id, w.column1 FROM t x, (VALUES (1), ('b')) w", true},
        // A window named like the table is no row source, first in the clause or after a comma.
        {"windows, the second named like the table",
         "SELECT x.id, x.v, count(*) OVER t FROM t x WINDOW w AS (ORDER BY x.id), t AS (PARTITION BY x.v)", true},
        {"windows, the first named like the table",
         "SELECT x.id, sum(x.id) OVER w FROM t x WINDOW t AS (ORDER BY x.id), w AS (t ROWS 1 PRECEDING)", true},
        {"nesting the scan does not follow", "SELECT * FROM " + deep, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rowSourcesOf(c.statement, "t", {}).traceable(), c.traceable);
    }

    // A temporary view that takes the table's name: a bare "t" reads it, not main.t.
    const ViewDefinition temporaryView = [](const std::string &name) -> std::optional<std::string> {
        if (equalsIgnoringAsciiCase(name, "t"))
            return "CREATE TEMP VIEW t AS SELECT a.id, b.v FROM main.t a JOIN main.t b ON b.id = a.id + 1";
        return std::nullopt;
    };
    EXPECT_FALSE(rowSourcesOf("SELECT * FROM t", "t", temporaryView).traceable());
}

// Views that each name the one below twice: the scan reads each view once, not 2^20 times.
TEST(RowSources, ReadsEachViewOnceHoweverOftenItIsNamed)
{
    std::map<std::string, int> lookUps;
    const ViewDefinition views = [&lookUps](const std::string &name) -> std::optional<std::string> {
        ++lookUps[name];
        if (name == "v0")
            return "CREATE VIEW v0 AS SELECT * FROM t";
        if (name.size() < 2 || name[0] != 'v')
            return std::nullopt;
        const std::string below = "v" + std::to_string(std::stoi(name.substr(1)) - 1);
        return "CREATE VIEW " + name + " AS SELECT a.id FROM " + below + " a JOIN " + below + " b USING (id)";
    };
    EXPECT_EQ(rowSourcesOf("SELECT * FROM v20", "t", views).instances, 1 << 20);
    for (const auto &[name, count] : lookUps)
        EXPECT_EQ(count, 1) << name;
}

} // namespace
} // namespace rowsifter::db
