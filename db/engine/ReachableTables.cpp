/*
 * Finds the tables a change can spread to by walking outwards from one table. The catalogue is
 * first read whole into three maps (objects by name, children by foreign key, trigger texts by
 * table); the walk then uses only those maps, taking objects from a pending stack and pushing what
 * each one leads to. Lookups go by lower-case names, while the result takes the catalogue's
 * spelling where it finds one.
 */
#include "ReachableTables.h"

#include "Database.h"
#include "Statement.h"

#include "db/sql/AsciiCase.h"
#include "db/sql/QuotedName.h"
#include "db/sql/SqlTokenizer.h"

#include <map>
#include <set>

namespace rowsifter::db {

namespace {

struct Object {
    std::string schema;
    std::string name;
    bool view = false;
};

} // namespace

std::vector<std::pair<std::string, std::string>> reachableTables(Database &database, const std::string &schema,
                                                                 const std::string &table)
{
    // Every table and view of every database, by its name in lower case.
    std::multimap<std::string, Object> objects;
    std::vector<std::string> schemas;
    {
        // The escaped underscore matters: unescaped it matches any character, and a user's table
        // called sqlitex would be left out.
        Statement listed(database, "SELECT l.schema, l.name, l.type = 'view' FROM pragma_database_list d "
                                   "JOIN pragma_table_list l ON l.schema = d.name "
                                   "WHERE l.type IN ('table', 'view') AND l.name NOT LIKE 'sqlite\\_%' ESCAPE '\\' "
                                   "ORDER BY d.seq");
        while (listed.step())
            objects.emplace(asciiLower(toText(listed.column(1))),
                            Object{toText(listed.column(0)), toText(listed.column(1)), listed.columnInteger(2) != 0});
        Statement databases(database, "SELECT name FROM pragma_database_list ORDER BY seq");
        while (databases.step())
            schemas.push_back(toText(databases.column(0)));
    }
    // What a change of an object leads to: the children by their foreign keys, in its database;
    // the objects that its triggers name, in any database (a temporary trigger may name another's).
    std::map<std::pair<std::string, std::string>, std::set<std::string>> children; // (schema, parent lower) -> child
    std::map<std::string, std::vector<std::string>> triggerTexts;                  // table lower -> texts
    {
        // A key of two columns gives two rows here, which the set of children folds into one.
        Statement keys(database, "SELECT l.schema, l.name, f.\"table\" FROM pragma_table_list l "
                                 "JOIN pragma_foreign_key_list(l.name, l.schema) f WHERE l.type = 'table'");
        while (keys.step())
            children[{toText(keys.column(0)), asciiLower(toText(keys.column(2)))}].insert(toText(keys.column(1)));
        for (const std::string &each : schemas) {
            Statement triggers(database, "SELECT tbl_name, sql FROM " + QuotedName(each).sql() +
                                             ".sqlite_schema WHERE type = 'trigger'");
            while (triggers.step())
                triggerTexts[asciiLower(toText(triggers.column(0)))].push_back(toText(triggers.column(1)));
        }
    }

    // The table as the catalogue names it, whatever letter case the caller wrote.
    Object start{schema, table, false};
    // The same name can exist in several databases, so the schema picks the entry; without a match
    // the caller's own spelling stands.
    const auto [first, last] = objects.equal_range(asciiLower(table));
    for (auto named = first; named != last; ++named) {
        if (named->second.schema == schema)
            start = named->second;
    }
    std::set<std::pair<std::string, std::string>> seen;
    std::vector<Object> pending{start};
    std::vector<std::pair<std::string, std::string>> tables;
    // Queues an object only the first time it is met, so a cycle of keys or triggers, or a table
    // that refers to itself, still ends.
    const auto reach = [&](const Object &object) {
        if (seen.emplace(object.schema, asciiLower(object.name)).second)
            pending.push_back(object);
    };
    seen.emplace(schema, asciiLower(table));
    while (!pending.empty()) {
        const Object object = pending.back();
        pending.pop_back();
        const std::string lower = asciiLower(object.name);
        // A view has no rows to list, but its triggers are still followed below.
        if (!object.view)
            tables.emplace_back(object.schema, object.name);
        if (const auto found = children.find({object.schema, lower}); found != children.end()) {
            for (const std::string &child : found->second)
                reach({object.schema, child, false});
        }
        // Trigger texts are keyed by table name alone, so triggers on a table of the same name in
        // another database are followed too, which can only add tables.
        const auto texts = triggerTexts.find(lower);
        if (texts == triggerTexts.end())
            continue;
        for (const std::string &text : texts->second) {
            Tokenizer tokens(text);
            for (Token token = tokens.next(); token.kind != Token::End; token = tokens.next()) {
                // Strings count because SQLite accepts a quoted string in places where it expects
                // a name. Matching goes by single tokens, so a column or alias spelt like a table
                // also reaches that table.
                if (token.kind != Token::Word && token.kind != Token::Name && token.kind != Token::String)
                    continue;
                const auto [first, last] = objects.equal_range(asciiLower(token.text));
                for (auto named = first; named != last; ++named)
                    reach(named->second);
            }
        }
    }
    return tables;
}

} // namespace rowsifter::db
