#include "Deletion.h"

#include "DoomedRowids.h"
#include "GroupMaximumSql.h"
#include "HashedGrouping.h"
#include "Plural.h"

#include "db/engine/ChangeWatch.h"
#include "db/engine/DatabaseError.h"
#include "db/engine/RowFates.h"
#include "db/engine/Statement.h"

#include <algorithm>
#include <bit>
#include <optional>
#include <vector>

namespace rowsifter::dedup {

namespace {

constexpr const char *kDoomedRows = "temp.rowsifter_doomed_rows";
constexpr const char *kKeptRows = "temp.rowsifter_kept_rows";
constexpr const char *kListedRows = "temp.rowsifter_listed_rows";
constexpr std::size_t kRowsPerChunk = 65536;

// The list's columns, k1, k2, ...: one per key column.
std::string listColumns(std::size_t count)
{
    std::string columns;
    for (std::size_t i = 1; i <= count; ++i)
        columns += (i == 1 ? "k" : ", k") + std::to_string(i);
    return columns;
}

// Inserts the row numbers into `table` as JSON arrays of a bounded number each: one statement a
// chunk costs far less than one a row, and memory stays bounded on the largest tables.
void insertRowids(db::TFDConnection &connection, const char *table, const std::vector<std::int64_t> &rowids)
{
    db::Statement insert(connection, std::string("INSERT INTO ") + table + " SELECT value FROM json_each(?1)");
    std::string chunk;
    for (std::size_t at = 0; at < rowids.size(); at += kRowsPerChunk) {
        chunk.assign(1, '[');
        for (std::size_t i = at; i < std::min(rowids.size(), at + kRowsPerChunk); ++i) {
            chunk += i == at ? "" : ",";
            chunk += std::to_string(rowids[i]);
        }
        chunk += ']';
        insert.bindText(1, chunk);
        insert.run();
        insert.reset();
    }
}

// The usual case, a table with a row number and integer keep-by values, goes faster than the
// window function: the engine groups the rows in one pass, and the row numbers to delete are
// listed here. Returns them, with the groups they come from and, `withKept`, a row each of those
// groups keeps; nullopt when the table needs the window function.
std::optional<DoomedRowids> listByGrouping(db::TFDConnection &connection, const QuotedRule &rule, const RowKey &key,
                                           std::int64_t tableRows, bool withKept)
{
    if (!key.rowNumber)
        return std::nullopt;
    // Hashed in memory where that compares as the engine does; else grouped by the engine.
    std::optional<DoomedRowids> found;
    if (std::optional<HashedGrouping> hashed = HashedGrouping::of(connection, rule, tableRows))
        connection.WithScanningCache([&] { found = hashed->doomedRows(key.columns.front(), withKept); });
    else
        found = collectDoomedRowids(connection, rule, key.columns.front(), withKept);
    if (found)
        insertRowids(connection, kDoomedRows, found->rowids);
    return found;
}

// FNV-1a over each value's storage class and bytes: cheap, and any change of a row number, a
// key or their number changes it, but for a collision.
class Fnv1a {
public:
    void add(const db::Value &value)
    {
        addByte(static_cast<unsigned char>(value.index()));
        if (const auto *integer = std::get_if<std::int64_t>(&value)) {
            addWord(static_cast<std::uint64_t>(*integer));
        } else if (const auto *real = std::get_if<double>(&value)) {
            addWord(std::bit_cast<std::uint64_t>(*real));
        } else if (const auto *text = std::get_if<std::string>(&value)) {
            addWord(text->size());
            for (const char c : *text)
                addByte(static_cast<unsigned char>(c));
        } else if (const auto *blob = std::get_if<db::Blob>(&value)) {
            addWord(blob->bytes.size());
            for (const unsigned char c : blob->bytes)
                addByte(c);
        }
    }

    std::uint64_t value() const { return m_hash; }

private:
    void addByte(unsigned char byte) { m_hash = (m_hash ^ byte) * 0x100000001b3ULL; }
    void addWord(std::uint64_t word)
    {
        for (int shift = 0; shift < 64; shift += 8)
            addByte(static_cast<unsigned char>(word >> shift));
    }

    std::uint64_t m_hash = 0xcbf29ce484222325ULL;
};

} // namespace

// What the engine reported of the table's rows while the delete ran.
struct Deletion::Outcome {
    std::int64_t deletedByStatement = 0; // by the delete itself: listed rows, by its condition
    // What triggers and foreign-key actions did to the table's rows, by row number or key.
    db::RowFates byTriggers{/*keepRemoved=*/true};
};

Deletion::Deletion(db::TFDConnection &connection, const QuotedRule &rule)
    : m_connection(connection), m_rule(rule), m_key(rowKeyOf(connection, rule.table.bare()))
{
    if (!m_key.tableFound) {
        // The engine's own refusal of a view or a missing table comes first, as it always has:
        // a plain delete, so that a virtual table is refused for what it is, not for a column
        // that the rule names and it lacks.
        db::Statement refused(connection, "DELETE FROM " + rule.table);
        throw db::DatabaseError(0, "cannot de-duplicate " + rule.table.bare() +
                                       ": it is not an ordinary table (a view with an INSTEAD OF trigger, or a "
                                       "virtual table), whose deleted rows cannot be checked");
    }
    const std::string columns = listColumns(m_key.columns.size());
    const std::string listColumnsDefinition = m_key.rowNumber ? "(k1 INTEGER PRIMARY KEY)" : "(" + columns + ")";
    connection.ExecSQL(std::string("DROP TABLE IF EXISTS ") + kDoomedRows + "; DROP TABLE IF EXISTS " + kKeptRows +
                       "; CREATE TABLE " + kDoomedRows + listColumnsDefinition);
    m_listed = true;

    std::string target;
    for (std::size_t i = 0; i < m_key.columns.size(); ++i)
        target += (i == 0 ? "" : ", ") + qualified(rule.table, m_key.columns[i]);
    if (m_key.columns.size() > 1)
        target = "(" + target + ")";
    // Each row looked up counts towards the phase when someone follows the progress.
    const std::string counted =
        connection.ObservingProgress() ? std::string(" AND ") + db::TFDConnection::kProgressStepFunction + "()" : "";
    m_statement = "DELETE FROM " + rule.table + " WHERE " + target + " IN (SELECT " + columns + " FROM " +
                  kDoomedRows + ")" + counted;
    // Made ready before the listing: what the engine refuses to delete from (a shadow table of a
    // full-text index, a read-only file) is refused in its words, not the listing's.
    db::Statement{connection, m_statement};
}

void Deletion::list(std::int64_t tableRows, bool listKept)
{
    std::optional<DoomedRowids> grouped = listByGrouping(m_connection, m_rule, m_key, tableRows, listKept);
    std::optional<std::int64_t> groups;
    if (grouped) {
        groups = grouped->groups;
        // The rows kept stay in memory, a row number each group: they are read by it.
        if (listKept)
            m_keptRowids = std::move(grouped->keptRowids);
    } else if (!listKept) {
        m_connection.ExecSQL(std::string("INSERT INTO ") + kDoomedRows + " " + doomedKeysListing(m_rule, m_key));
    } else {
        // One pass of the window function lists both; they part ways here.
        std::string keys;
        for (std::size_t i = 1; i <= m_key.columns.size(); ++i)
            keys += (i == 1 ? "rowsifter_key" : ", rowsifter_key") + std::to_string(i);
        m_connection.ExecSQL(std::string("CREATE TABLE ") + kKeptRows + "(" + listColumns(m_key.columns.size()) +
                             "); CREATE TABLE " + kListedRows + " AS " + doomedAndKeptKeysListing(m_rule, m_key) +
                             "; INSERT INTO " + kDoomedRows + " SELECT " + keys + " FROM " + kListedRows +
                             " WHERE rowsifter_doomed; INSERT INTO " + kKeptRows + " SELECT " + keys + " FROM " +
                             kListedRows + " WHERE NOT rowsifter_doomed; DROP TABLE " + kListedRows);
        m_keptListed = true;
    }
    m_rowsListed =
        std::get<std::int64_t>(m_connection.ExecSQLScalar(std::string("SELECT count(*) FROM ") + kDoomedRows));
    if (groups) {
        m_groupsListed = *groups;
        return;
    }
    // The window function lists rows, not groups: they are counted by grouping the listed rows
    // again, as the listing grouped them.
    std::string target;
    for (std::size_t i = 0; i < m_key.columns.size(); ++i)
        target += (i == 0 ? "" : ", ") + qualified(m_rule.table, m_key.columns[i]);
    if (m_key.columns.size() > 1)
        target = "(" + target + ")";
    m_groupsListed = std::get<std::int64_t>(m_connection.ExecSQLScalar(
        "SELECT count(*) FROM (SELECT 1 FROM " + m_rule.table + " WHERE " + target + " IN (SELECT " +
        listColumns(m_key.columns.size()) + " FROM " + kDoomedRows + ") GROUP BY " + groupingTerms(m_rule) + ")"));
}

DeletionDigest Deletion::digest()
{
    // In the keys' order, not the order the list was filled in: that is the engine's choice of
    // plan, which an index made in between changes, not the rows. A list of row numbers is kept
    // in that order already.
    const std::string columns = listColumns(m_key.columns.size());
    db::Statement listed(m_connection, "SELECT " + columns + " FROM " + kDoomedRows + " ORDER BY " + columns);
    Fnv1a hash;
    DeletionDigest digest;
    while (listed.step()) {
        for (int i = 0; i < listed.columnCount(); ++i)
            hash.add(listed.column(i));
        ++digest.rows;
    }
    digest.hash = hash.value();
    return digest;
}

void Deletion::deleteChecked(const std::function<void()> &run)
{
    Outcome outcome;
    {
        const bool byNumber = m_key.rowNumber;
        db::ChangeWatch watch(m_connection, m_key.schema, m_rule.table.bare(), m_key.keyPositions,
                              [&outcome, byNumber](const db::WatchedChange &change) {
                                  using Kind = db::WatchedChange::Kind;
                                  const auto identity = [byNumber](std::int64_t rowid, const std::vector<db::Value> &key) {
                                      return byNumber ? std::vector<db::Value>{rowid} : key;
                                  };
                                  if (change.kind == Kind::Delete && change.depth == 0) {
                                      ++outcome.deletedByStatement;
                                  } else if (change.kind == Kind::Delete) {
                                      outcome.byTriggers.deleted(identity(change.oldRowid, change.oldKey));
                                  } else if (change.kind == Kind::Insert) {
                                      outcome.byTriggers.inserted(identity(change.newRowid, change.newKey));
                                  } else if (identity(change.oldRowid, change.oldKey) !=
                                             identity(change.newRowid, change.newKey)) {
                                      // A renumbered row: the old one is gone, a new one is there.
                                      outcome.byTriggers.updated(identity(change.oldRowid, change.oldKey),
                                                                 identity(change.newRowid, change.newKey));
                                  }
                              });
        run();
        watch.check();
        m_otherRowsChanged = watch.otherRowsChanged();
    }
    check(outcome);
}

void Deletion::check(const Outcome &outcome)
{
    // A row that a trigger deleted may be one the list holds, which the delete then no longer met.
    std::string condition;
    for (std::size_t i = 1; i <= m_key.columns.size(); ++i)
        condition += (i == 1 ? " WHERE k" : " AND k") + std::to_string(i) + " IS ?" + std::to_string(i);
    db::Statement listed(m_connection, std::string("SELECT 1 FROM ") + kDoomedRows + condition);
    std::int64_t listedByTriggers = 0;
    const std::vector<db::RowFates::Identity> removedByTriggers = outcome.byTriggers.removed();
    for (const db::RowFates::Identity &identity : removedByTriggers) {
        for (std::size_t i = 0; i < identity.size(); ++i)
            listed.bind(static_cast<int>(i + 1), identity[i]);
        if (listed.step())
            ++listedByTriggers;
        listed.reset();
    }
    const std::int64_t kept = m_rowsListed - outcome.deletedByStatement - listedByTriggers;
    const std::int64_t unlisted = static_cast<std::int64_t>(removedByTriggers.size()) - listedByTriggers;
    const std::int64_t added = outcome.byTriggers.addedCount();

    std::string differences;
    const auto add = [&differences](const std::string &difference) {
        differences += (differences.empty() ? "" : "; ") + difference;
    };
    if (kept > 0)
        add("a trigger kept " + std::to_string(kept) + " of the " + plural(m_rowsListed, "row", "rows") +
            " from being deleted");
    // A foreign key of the table on itself deletes, or renumbers, as a trigger of its own would.
    if (unlisted > 0)
        add("a trigger or a foreign-key action deleted " +
            plural(unlisted, "row that the rule keeps", "rows that the rule keeps"));
    if (added > 0)
        add("a trigger added " + plural(added, "row", "rows") + " to the table");
    if (!differences.empty())
        throw db::DatabaseError(0, "The de-duplication of " + m_rule.table.bare() +
                                       " was rolled back, as the table would not have lost exactly the rows the rule "
                                       "deletes: " + differences);
}

void Deletion::forEachKeptRow(const std::function<void(std::span<const db::ColumnView>)> &visit)
{
    std::string selected;
    for (std::size_t i = 0; i < m_key.columns.size(); ++i) {
        selected += i == 0 ? "" : ", ";
        selected += qualified(m_rule.table, m_key.columns[i]);
    }
    for (const db::QuotedName &field : m_rule.fields) {
        selected += ", ";
        selected += qualified(m_rule.table, field);
    }
    std::vector<db::ColumnView> values;
    const auto visitRow = [&](db::Statement &row) {
        values.clear();
        for (int i = 0; i < row.columnCount(); ++i)
            values.push_back(row.columnView(i));
        visit(values);
    };
    if (!m_keptListed) {
        // Looked up by row number, in ascending order.
        db::Statement row(m_connection, "SELECT " + selected + " FROM " + m_rule.table + " WHERE " +
                                            qualified(m_rule.table, m_key.columns.front()) + " = ?1");
        for (const std::int64_t rowid : m_keptRowids) {
            row.reset();
            row.bindInteger(1, rowid);
            if (row.step())
                visitRow(row);
        }
        return;
    }
    std::string target;
    for (std::size_t i = 0; i < m_key.columns.size(); ++i) {
        target += i == 0 ? "" : ", ";
        target += qualified(m_rule.table, m_key.columns[i]);
    }
    if (m_key.columns.size() > 1)
        target = "(" + target + ")";
    db::Statement rows(m_connection, "SELECT " + selected + " FROM " + m_rule.table + " WHERE " + target + " IN (SELECT " +
                                         listColumns(m_key.columns.size()) + " FROM " + kKeptRows + ")");
    while (rows.step())
        visitRow(rows);
}

void Deletion::finish()
{
    if (m_listed)
        m_connection.ExecSQL(std::string("DROP TABLE ") + kDoomedRows);
    if (m_keptListed)
        m_connection.ExecSQL(std::string("DROP TABLE ") + kKeptRows);
    m_listed = false;
    m_keptListed = false;
    m_keptRowids.clear();
}

} // namespace rowsifter::dedup
