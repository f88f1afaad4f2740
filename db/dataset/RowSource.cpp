/*
 * Yields a result's rows by position, either by stepping the statement itself or by reading key
 * ranges of a table in the order of its row numbers. keysetSourceFor decides whether the second
 * way fits a statement and returns null where it does not. Both ways ask held() about the rows
 * they meet and give held ones no position, and both read nothing more once m_detached is set or
 * the start lies at or past a known total.
 */
#include "RowSource.h"

#include "db/engine/DatabaseError.h"
#include "db/engine/Invariant.h"
#include "db/sql/AsciiCase.h"
#include "db/sql/QuotedName.h"
#include "db/sql/SqlTokenizer.h"
#include "TFDConnection.h"
#include "db/catalogue/TableLookup.h"

#include <algorithm>
#include <iterator>

namespace rowsifter::db {

namespace {

// `first` is 0 where the statement yields only the row, and 1 where the key comes before it.
Row readRow(const Statement &statement, int first, std::size_t columns)
{
    Row row;
    row.reserve(columns);
    for (std::size_t i = 0; i < columns; ++i)
        row.push_back(statement.column(first + static_cast<int>(i)));
    return row;
}

} // namespace

std::optional<Row> RowSource::rowWithKey(std::int64_t)
{
    ROWSIFTER_INVARIANT(false, "rows are read by key only from a source that reads by key");
    return std::nullopt;
}

std::size_t RowSource::rowsBetween(std::optional<std::int64_t>, std::int64_t, std::size_t)
{
    ROWSIFTER_INVARIANT(false, "rows are counted by key only in a source that reads by key");
    return 0;
}

StatementRowSource::StatementRowSource(TFDConnection &connection, Statement statement)
    : m_connection(connection), m_sql(statement.sql()), m_readOnly(statement.readOnly()),
      m_columns(static_cast<std::size_t>(statement.columnCount()))
{
    // Moved only here, after the initializers have asked the statement for its text, its read-only
    // flag and its column count; read() needs the first two to run it again.
    m_statement.emplace(std::move(statement));
}

void StatementRowSource::end() noexcept
{
    // What was read stays; the source ends here, as a failed statement does.
    m_total = m_position;
    m_detached = true;
}

std::optional<Row> StatementRowSource::next()
{
    while (m_statement) {
        bool hasRow = false;
        try {
            hasRow = m_statement->step();
        } catch (const DatabaseError &error) {
            m_statement.reset();
            // A stop ends no rows: a statement that reads only runs again from the start when
            // the rows after these are wanted.
            if (error.interrupted() && m_readOnly)
                throw;
            end();
            throw;
        } catch (...) {
            m_statement.reset();
            end();
            throw;
        }
        if (!hasRow) {
            // Finalising at the end releases the statement's hold on the file at once.
            m_statement.reset();
            m_total = m_position;
            return std::nullopt;
        }
        Row row = readRow(*m_statement, 0, m_columns);
        // A held row is dropped before read() can count it, which keeps m_position a count of
        // yielded rows only.
        if (!held(row, std::nullopt))
            return row;
    }
    return std::nullopt;
}

void StatementRowSource::read(std::size_t start, std::size_t count, const RowCache &, Packet &out)
{
    if (m_detached || (m_total && start >= *m_total))
        return;
    // Without an open statement even a start equal to m_position means a new run: after
    // releaseStatement(), a read from 500 steps through the first 500 rows again and drops them.
    if (start < m_position || !m_statement) {
        if (!m_readOnly)
            return; // never run a changing statement twice; its rows are all kept
        m_statement.emplace(m_connection, m_sql);
        m_position = 0;
    }
    while (m_position < start) {
        if (!next())
            return;
        ++m_position;
    }
    while (out.rows.size() < count) {
        std::optional<Row> row = next();
        if (!row)
            return;
        ++m_position;
        out.rows.push_back(std::move(*row));
    }
}

void StatementRowSource::removed(std::size_t position)
{
    // A row already passed leaves one fewer before the next: with m_position 10, removing row 3
    // makes it 9, while removing row 12 leaves it at 10.
    if (position < m_position)
        --m_position;
    if (m_total && *m_total > 0)
        --*m_total;
}

// A total already known is kept; otherwise the rows read so far become the total.
void StatementRowSource::detach() noexcept
{
    m_statement.reset();
    m_detached = true;
    if (!m_total)
        m_total = m_position;
}

KeysetRowSource::KeysetRowSource(TFDConnection &connection, std::string table, std::string rowNumber, std::size_t columns)
    : m_connection(connection), m_table(std::move(table)), m_rowNumber(std::move(rowNumber)), m_columns(columns)
{
}

// The position does not matter here, since reads start from keys or from an end of the table; only
// the count changes.
void KeysetRowSource::removed(std::size_t)
{
    if (m_total && *m_total > 0)
        --*m_total;
}

void KeysetRowSource::added()
{
    if (m_total)
        ++*m_total;
}

// Does not ask held(), so a row that the result holds elsewhere is returned as well.
std::optional<Row> KeysetRowSource::rowWithKey(std::int64_t key)
{
    Statement statement(m_connection, "SELECT * FROM " + m_table + " WHERE " + m_rowNumber + " = ?1");
    statement.bindInteger(1, key);
    if (!statement.step())
        return std::nullopt;
    return readRow(statement, 0, m_columns);
}

std::size_t KeysetRowSource::rowsBetween(std::optional<std::int64_t> after, std::int64_t before, std::size_t cap)
{
    // Keys alone, as stepping over rows does; the count stops at `cap`, so a change far beyond
    // the rows reached costs no walk to it.
    Statement keys = inKeyOrder(m_rowNumber, after, /*forward=*/true);
    std::size_t count = 0;
    while (count < cap && keys.step()) {
        const std::int64_t key = keys.columnInteger(0);
        // Keys ascend, so the first one at or past `before` ends the count. With keys 3, 5, 8 and
        // 9, none held, after 3 and before 9 gives 2.
        if (key >= before)
            break;
        // Only the key was selected, so the row goes in empty and the held check must be able to
        // decide by the key alone.
        if (!held({}, key))
            ++count;
    }
    return count;
}

// The comparison is strict both ways, so the row whose key is `from` is not read again.
Statement KeysetRowSource::inKeyOrder(const std::string &columns, std::optional<std::int64_t> from, bool forward)
{
    std::string sql = "SELECT " + columns + " FROM " + m_table;
    if (from)
        sql += " WHERE " + m_rowNumber + (forward ? " > ?1" : " < ?1");
    sql += " ORDER BY " + m_rowNumber + (forward ? "" : " DESC");
    Statement statement(m_connection, sql);
    if (from)
        statement.bindInteger(1, *from);
    return statement;
}

std::optional<std::int64_t> KeysetRowSource::stepOver(std::optional<std::int64_t> from, bool forward, std::size_t skip)
{
    // Keys alone: the rows in between are never read whole.
    Statement keys = inKeyOrder(m_rowNumber, from, forward);
    std::optional<std::int64_t> last = from;
    std::size_t stepped = 0;
    while (stepped < skip && keys.step()) {
        const std::int64_t key = keys.columnInteger(0);
        // Held rows move the starting key on but do not count as stepped over, since they have no
        // position.
        last = key;
        if (!held({}, key))
            ++stepped;
    }
    return last;
}

void KeysetRowSource::readFrom(std::optional<std::int64_t> from, bool forward, std::size_t skip, std::size_t count,
                               Packet &out)
{
    if (skip > 0)
        from = stepOver(from, forward, skip);
    Statement rows = inKeyOrder(m_rowNumber + ", *", from, forward);
    // Collected apart from `out`, so that the reversal below touches only the rows of this read.
    Packet read;
    while (read.rows.size() < count && rows.step()) {
        const std::int64_t key = rows.columnInteger(0);
        if (held({}, key))
            continue;
        read.rows.push_back(readRow(rows, 1, m_columns));
        read.keys.push_back(key);
    }
    // Read backward, the rows come last first.
    if (!forward) {
        std::reverse(read.rows.begin(), read.rows.end());
        std::reverse(read.keys.begin(), read.keys.end());
    }
    std::move(read.rows.begin(), read.rows.end(), std::back_inserter(out.rows));
    out.keys.insert(out.keys.end(), read.keys.begin(), read.keys.end());
}

void KeysetRowSource::read(std::size_t start, std::size_t count, const RowCache &cache, Packet &out)
{
    if (m_detached || (m_total && start >= *m_total))
        return;
    // The nearest starting point: a held row before or after the packet, or either end.
    const std::size_t end = m_total ? std::min(start + count, *m_total) : start + count;
    // One way to reach the packet: from `key`, or from an end of the table when there is none,
    // over `skip` rows in the given direction.
    struct Way {
        std::size_t skip;
        bool forward;
        std::optional<std::int64_t> key;
    };
    // The way with the fewest rows to step over wins, the earlier one on a tie. For 50 rows from
    // 1000, the first row costs 1000 steps, a held row at 989 costs 10, and one at 1052 costs 2,
    // read backward.
    Way best{start, true, std::nullopt};
    if (const auto before = cache.lastHeldBefore(start)) {
        if (const auto key = cache.keyAt(*before); key && start - *before - 1 < best.skip)
            best = {start - *before - 1, true, key};
    }
    if (const auto after = cache.firstHeldAfter(end - 1); after && *after >= end) {
        if (const auto key = cache.keyAt(*after); key && *after - end < best.skip)
            best = {*after - end, false, key};
    }
    if (m_total && *m_total - end < best.skip)
        best = {*m_total - end, false, std::nullopt};
    try {
        // Backward, the number must be exact, or rows before `start` would come in: 50 rows from
        // 180 with a total of 200 make `end` 200, so 20 are read.
        readFrom(best.key, best.forward, best.skip, best.forward ? count : end - start, out);
    } catch (...) {
        m_detached = true;
        throw;
    }
    // Only a read forward can run into the end unawares: 20 rows from position 100 when 50 were
    // wanted give a total of 120.
    if (best.forward && out.rows.size() < count && !m_total)
        m_total = start + out.rows.size();
}

std::unique_ptr<RowSource> keysetSourceFor(TFDConnection &connection, const std::string &statement, std::size_t columns)
{
    // Exactly SELECT * FROM name, or SELECT * FROM schema.name: anything else is read as it steps.
    Tokenizer tokens(statement);
    const Token select = tokens.next();
    const Token star = tokens.next();
    const Token from = tokens.next();
    Token name = tokens.next();
    Token rest = tokens.next();
    std::string schema;
    // A dot makes the first name the schema: main.t gives schema main and table t.
    if (rest.kind == Token::Other && rest.text == "." && name.kind != Token::String) {
        schema = name.text;
        name = tokens.next();
        rest = tokens.next();
    }
    while (rest.kind == Token::Other && rest.text == ";")
        rest = tokens.next();
    // A WHERE, an ORDER BY, an alias or a second table leaves `rest` short of the end of the text,
    // and the statement is turned down.
    if (select.kind != Token::Word || !equalsIgnoringAsciiCase(select.text, "SELECT") || star.text != "*" ||
        from.kind != Token::Word || !equalsIgnoringAsciiCase(from.text, "FROM") ||
        (name.kind != Token::Word && name.kind != Token::Name) || rest.kind != Token::End)
        return nullptr;
    // Without a name that reads the row number there is no key to order or to start by.
    const std::optional<TableFacts> facts = lookUpTable(connection, name.text, schema);
    if (!facts || facts->withoutRowid || facts->rowNumberName().empty())
        return nullptr;
    // The plan must walk the table itself, in the order of its row numbers. The plan names the
    // table as the statement does, with its schema when it has one.
    Statement plan(connection, "EXPLAIN QUERY PLAN " + statement);
    const std::string scanned = schema.empty() ? name.text : schema + "." + name.text;
    int steps = 0;
    bool scansTable = false;
    while (plan.step()) {
        ++steps;
        const std::string detail = toText(plan.column(3));
        // The wording depends on the engine's version, so both are accepted. The whole text must
        // match: a scan through an index adds USING and the index name, and its rows may come in
        // another order.
        scansTable = detail == "SCAN " + scanned || detail == "SCAN TABLE " + scanned;
    }
    // scansTable speaks only for the last step, so the plan must have exactly one.
    if (steps != 1 || !scansTable)
        return nullptr;
    return std::make_unique<KeysetRowSource>(connection, qualified(QuotedName(facts->schema), QuotedName(name.text)),
                                             facts->rowNumberName(), columns);
}

} // namespace rowsifter::db
