/*
 * Works out which table the edits of a result set go to and which of its columns they may write,
 * from the statement's text and the column origins that the engine reports. editTargetOf drives
 * it: updateTableOf finds the table's name in the text, the catalogue tells a table from a view,
 * rowSourcesOf shows whether a row can be traced to one row of the table, and the table's
 * definition then fills in the columns. target.columns runs parallel to result.columns(), so an
 * index means the same column in both. The EditTarget methods read the finished target and change
 * nothing.
 */
#include "EditTarget.h"

#include "db/sql/AsciiCase.h"
#include "db/sql/SqlTokenizer.h"
#include "db/sql/QuotedName.h"
#include "RowSources.h"
#include "db/engine/Statement.h"
#include "TFDConnection.h"
#include "db/catalogue/TableLookup.h"

#include <algorithm>
#include <optional>

namespace rowsifter::db {

namespace {

// In a FROM item the engine reads a string literal as a name: FROM 't' reads the table t.
bool isName(const Token &token)
{
    return token.kind == Token::Word || token.kind == Token::Name || token.kind == Token::String;
}
bool isSymbol(const Token &token, char symbol)
{
    return token.kind == Token::Other && token.text.size() == 1 && token.text[0] == symbol;
}
// The kind counts as well as the text: a token of kind Name or String that spells a keyword is not
// one.
bool isKeyword(const Token &token, const char *keyword)
{
    return token.kind == Token::Word && equalsIgnoringAsciiCase(token.text, keyword);
}

// The text between the "(" just read and its ")".
std::string_view parenthesised(std::string_view sql, Tokenizer &tokens)
{
    // The caller has already read the "(", so the text starts here and the depth at 1.
    const std::size_t start = tokens.position();
    int depth = 1;
    // Without a matching ")" the text runs to the end of sql.
    std::size_t end = sql.size();
    for (Token token = tokens.next(); token.kind != Token::End; token = tokens.next()) {
        if (isSymbol(token, '('))
            ++depth;
        if (isSymbol(token, ')') && --depth == 0) {
            // The tokenizer now stands after the ")", which is one character long and not part of
            // the result.
            end = tokens.position() - 1;
            break;
        }
    }
    return sql.substr(start, end - start);
}

// The table after FROM, at the place `tokens` has reached: "schema"."table" gives the table.
std::string tableAfterFrom(std::string_view sql, Tokenizer tokens)
{
    Token token = tokens.next();
    // A subquery has a FROM of its own; a parenthesised join starts with its first table.
    while (isSymbol(token, '(')) {
        // Each round strips one pair of parentheses and starts again on the text inside: "((a JOIN
        // b))" takes two rounds and gives a. From "(SELECT x FROM t)" the inner text goes back to
        // updateTableOf, which gives t.
        sql = parenthesised(sql, tokens);
        tokens = Tokenizer(sql);
        token = tokens.next();
        if (isKeyword(token, "SELECT") || isKeyword(token, "WITH") || isKeyword(token, "VALUES"))
            return updateTableOf(sql);
    }
    if (!isName(token))
        return {};
    std::string table = token.text;
    // When no name follows the dot, the first name stands.
    if (isSymbol(tokens.next(), '.')) {
        const Token second = tokens.next();
        if (isName(second))
            table = second.text;
    }
    return table;
}

} // namespace

bool EditTarget::hasKey() const
{
    return std::any_of(columns.begin(), columns.end(), [](const EditColumn &column) { return column.key; });
}

bool EditTarget::writesAny() const
{
    return std::any_of(columns.begin(), columns.end(), [](const EditColumn &column) { return column.written; });
}

// With key columns id and no other, a result showing id and name gives the index of id alone; a
// result showing just name gives the index of name. Expressions and columns of other tables are
// left out in both cases, since they have no column of the table to compare with.
std::vector<std::size_t> EditTarget::findingColumns() const
{
    const bool byKey = hasKey();
    std::vector<std::size_t> finding;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (columns[i].fromTable && (!byKey || columns[i].key))
            finding.push_back(i);
    }
    return finding;
}

// The reason for the whole result comes before the column's own. An index past the last column
// gives an empty text.
std::string EditTarget::readOnlyReasonOf(std::size_t column) const
{
    if (!readOnlyReason.empty())
        return readOnlyReason;
    return column < columns.size() ? columns[column].readOnlyReason : std::string();
}

std::string EditTarget::qualifiedTable() const
{
    return schema.bare().empty() ? table.sql() : qualified(schema, table);
}

// Parentheses are counted so that a FROM inside them is passed over: in "SELECT (SELECT max(b)
// FROM u) FROM main.t" the first FROM stands at depth 1, the second at depth 0, and the result is
// t.
std::string updateTableOf(std::string_view statement)
{
    Tokenizer tokens(statement);
    int depth = 0;
    Token previous;
    // previous is set in the loop's step, so it also moves on after the continue below.
    for (Token token = tokens.next(); token.kind != Token::End; previous = token, token = tokens.next()) {
        if (token.kind == Token::Other) {
            if (token.text == "(")
                ++depth;
            else if (token.text == ")")
                --depth;
            else if (token.text == ";" && depth == 0)
                return {};
            // Parentheses and other symbols cannot be the FROM looked for.
            continue;
        }
        // FROM right after DISTINCT is the operator IS [NOT] DISTINCT FROM.
        if (depth == 0 && isKeyword(token, "FROM") && !isKeyword(previous, "DISTINCT"))
            return tableAfterFrom(statement, tokens);
    }
    return {};
}

// The early returns leave a target whose columns carry their field names but are not written, so
// callers can index the columns whatever the outcome.
EditTarget editTargetOf(TFDConnection &connection, const ResultSet &result)
{
    EditTarget target;
    target.table = QuotedName(updateTableOf(result.sql()));
    for (const ColumnInfo &column : result.columns()) {
        EditColumn edit;
        edit.field = column.name;
        target.columns.push_back(std::move(edit));
    }
    if (target.table.bare().empty())
        return target;
    // The engine names the tables under a view as the origin of its columns: without this, a
    // view's result would just be silently read-only.
    if (!lookUpTable(connection, target.table.bare()) && lookUpViewDefinition(connection, target.table.bare())) {
        target.readOnlyReason = "Cannot modify the row: the update table " + target.table.bare() +
                                " is a view, and the grid changes the rows of tables only";
        return target;
    }

    const RowSources sources = rowSourcesOf(result.sql(), target.table.bare(), [&connection](const std::string &name) {
        return lookUpViewDefinition(connection, name);
    });
    // The columns are still worked out below: what they show of the table is checked before
    // any write, whatever the statement looks like.
    if (sources.compound && sources.instances > 0)
        target.readOnlyReason = "Cannot modify the row: the result set joins the rows of several SELECT statements "
                                "(UNION, INTERSECT or EXCEPT), so a row cannot be traced to one row of the update table " +
                                target.table.bare();
    else if (sources.instances > 1)
        target.readOnlyReason = "Cannot modify the row: the result set reads the update table " + target.table.bare() +
                                " more than once, so a row cannot be traced to one row of it";

    // The columns of the update table, all from one database: the first one's decides.
    for (const ColumnInfo &origin : result.columns()) {
        // updateTableOf drops a schema found in the text, so the database comes from the engine's
        // report. With a table t in both main and temp, the first result column whose origin is a
        // t decides between them.
        if (!origin.originColumn.empty() && equalsIgnoringAsciiCase(origin.originTable, target.table.bare())) {
            target.schema = QuotedName(origin.originDatabase);
            break;
        }
    }
    // No result column comes straight from the table, so there is nothing to write and no
    // definition to look up.
    if (target.schema.bare().empty())
        return target;
    const std::optional<TableFacts> facts = lookUpTable(connection, target.table.bare(), target.schema.bare());
    if (!facts)
        return target;
    target.rowNumber = facts->rowNumberName();
    const std::vector<int> storedPositions = facts->storedPositions();
    // The two lists grow together, so one index serves both. A position from keyColumns() counts
    // the columns of the definition; storedPositions turns it into a place among the stored
    // columns, which can be another number.
    for (const int position : facts->keyColumns()) {
        target.keyNames.emplace_back(facts->columns[static_cast<std::size_t>(position)].name);
        target.keyPositions.push_back(storedPositions[static_cast<std::size_t>(position)]);
    }
    // Counted over the definition and not over the result: with PRIMARY KEY (a, b) and just a
    // shown, the count is 2, so a is not taken for the row number even if it is an INTEGER.
    const auto keyColumns =
        std::count_if(facts->columns.begin(), facts->columns.end(), [](const TableColumn &c) { return c.keyPosition > 0; });
    const auto definitionOf = [&](const std::string &name) -> const TableColumn * {
        for (const TableColumn &column : facts->columns) {
            if (equalsIgnoringAsciiCase(column.name, name))
                return &column;
        }
        return nullptr;
    };

    for (std::size_t i = 0; i < result.columns().size(); ++i) {
        const ColumnInfo &origin = result.columns()[i];
        // The database is compared exactly, as the schema was copied from such an origin. A column
        // from a table of the same name in another database stays read-only.
        if (origin.originColumn.empty() || !equalsIgnoringAsciiCase(origin.originTable, target.table.bare()) ||
            origin.originDatabase != target.schema.bare())
            continue;
        const TableColumn *definition = definitionOf(origin.originColumn);
        if (!definition)
            continue;
        EditColumn &column = target.columns[i];
        column.fromTable = true;
        column.name = QuotedName(definition->name);
        // A reason covering the whole result turns off writing alone; fromTable and key are still
        // set, so findingColumns gives the same columns as it would without that reason.
        column.written = !definition->generated && target.readOnlyReason.empty();
        if (definition->generated)
            column.readOnlyReason = "Field '" + column.field + "' cannot be modified: it shows the generated column " +
                                    definition->name + " of " + target.table.bare() +
                                    ", whose value the table computes from its other columns";
        column.key = definition->keyPosition > 0;
        // A lone INTEGER PRIMARY KEY of a table with a row number is that number under another name.
        column.rowIdAlias = !facts->withoutRowid && column.key && keyColumns == 1 &&
                            equalsIgnoringAsciiCase(definition->declaredType, "INTEGER");
        // A column declared INTEGER PRIMARY KEY NOT NULL is not required: left empty, it gets its
        // value from the engine.
        column.required = definition->notNull && !definition->hasDefault && !column.rowIdAlias;
    }

    // A column of the table that two result columns show could be given two values at once.
    for (EditColumn &column : target.columns) {
        if (!column.fromTable)
            continue;
        std::vector<std::string> showing;
        // The column also meets itself here, so a single entry means that it is shown once.
        for (const EditColumn &other : target.columns) {
            if (other.fromTable && equalsIgnoringAsciiCase(other.name.bare(), column.name.bare()))
                showing.push_back(other.field);
        }
        if (showing.size() < 2)
            continue;
        std::string fields;
        for (const std::string &field : showing)
            fields += (fields.empty() ? "" : ", ") + field;
        // For SELECT a, a AS b, c the columns a and b both become read-only, with "a, b" in the
        // message, and c keeps its state. A generated column shown twice gets this reason in place
        // of its earlier one. fromTable and key stay, so the column still helps to find the row.
        column.written = false;
        column.readOnlyReason = "Field '" + column.field + "' cannot be modified: it shows the column " +
                                column.name.bare() + " of " + target.table.bare() +
                                ", which the result set shows " + std::to_string(showing.size()) + " times (" +
                                fields + ")";
    }
    return target;
}

} // namespace rowsifter::db
