#include "DedupDifferential.h"

#include "TestDatabase.h"

#include "db/ConnectionParams.h"
#include "db/DatabaseError.h"
#include "dedup/DeleteDuplicates.h"
#include "dedup/DeletionPlan.h"
#include "dedup/GroupMaximumSql.h"

#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <vector>

namespace rowsifter::test {

unsigned ChoiceSource::pick(unsigned count)
{
    if (count == 0 || m_at >= m_size)
        return 0;
    return m_data[m_at++] % count;
}

namespace {

// A value as the engine stored it.
struct Stored {
    int type = SQLITE_NULL; // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB, SQLITE_NULL
    std::int64_t integer = 0;
    double real = 0;
    std::string bytes; // text or blob

    std::string describe() const
    {
        switch (type) {
        case SQLITE_INTEGER:
            return std::to_string(integer);
        case SQLITE_FLOAT:
            return std::to_string(real) + "r";
        case SQLITE_TEXT:
            return "'" + bytes + "'";
        case SQLITE_BLOB:
            return "x" + std::to_string(bytes.size());
        default:
            return "NULL";
        }
    }
};

enum class Collation { Binary, NoCase, RTrim };

int sign(int value) { return (value > 0) - (value < 0); }

// An integer against a real, exactly, as the engine compares them.
int compareIntegerReal(std::int64_t i, double r)
{
    if (r < -9223372036854775808.0)
        return 1;
    if (r >= 9223372036854775808.0)
        return -1;
    const auto y = static_cast<std::int64_t>(r);
    if (i < y)
        return -1;
    if (i > y)
        return 1;
    const auto s = static_cast<double>(i);
    return s < r ? -1 : s > r ? 1 : 0;
}

std::string folded(std::string text, Collation collation)
{
    if (collation == Collation::NoCase) {
        for (char &c : text)
            c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    } else if (collation == Collation::RTrim) {
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
    }
    return text;
}

int classRank(int type)
{
    switch (type) {
    case SQLITE_NULL:
        return 0;
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
        return 1;
    case SQLITE_TEXT:
        return 2;
    default:
        return 3;
    }
}

// The engine's order of two stored values: NULLs, then numbers, then texts under the
// collation, then blobs.
int compare(const Stored &a, const Stored &b, Collation collation)
{
    if (classRank(a.type) != classRank(b.type))
        return classRank(a.type) < classRank(b.type) ? -1 : 1;
    switch (classRank(a.type)) {
    case 0:
        return 0;
    case 1:
        if (a.type == SQLITE_INTEGER && b.type == SQLITE_INTEGER)
            return a.integer < b.integer ? -1 : a.integer > b.integer;
        if (a.type == SQLITE_FLOAT && b.type == SQLITE_FLOAT)
            return a.real < b.real ? -1 : a.real > b.real;
        if (a.type == SQLITE_INTEGER)
            return compareIntegerReal(a.integer, b.real);
        return -compareIntegerReal(b.integer, a.real);
    case 2:
        return sign(folded(a.bytes, collation).compare(folded(b.bytes, collation)));
    default:
        return sign(a.bytes.compare(b.bytes));
    }
}

struct Row {
    std::int64_t key; // identifies the row
    Stored id;
    Stored f;
    Stored g;
};

Stored storedOf(sqlite3_stmt *statement, int column)
{
    Stored value;
    value.type = sqlite3_column_type(statement, column);
    if (value.type == SQLITE_INTEGER)
        value.integer = sqlite3_column_int64(statement, column);
    else if (value.type == SQLITE_FLOAT)
        value.real = sqlite3_column_double(statement, column);
    else if (value.type == SQLITE_TEXT || value.type == SQLITE_BLOB)
        value.bytes.assign(static_cast<const char *>(sqlite3_column_blob(statement, column)),
                           static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
    return value;
}

std::vector<Row> rowsOf(const std::string &path)
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *statement = nullptr;
    std::vector<Row> rows;
    if (sqlite3_prepare_v2(db, "SELECT k, id, f, g FROM t ORDER BY k", -1, &statement, nullptr) == SQLITE_OK) {
        while (sqlite3_step(statement) == SQLITE_ROW)
            rows.push_back({sqlite3_column_int64(statement, 0), storedOf(statement, 1), storedOf(statement, 2),
                            storedOf(statement, 3)});
    }
    sqlite3_finalize(statement);
    sqlite3_close_v2(db);
    return rows;
}

std::set<std::int64_t> keysOf(const std::vector<Row> &rows)
{
    std::set<std::int64_t> keys;
    for (const Row &row : rows)
        keys.insert(row.key);
    return keys;
}

// The rule: in each group of rows equal in f (and g, when it is a field too; NULLs group
// together), every row whose id is below the group's largest non-NULL id goes (above the
// smallest, to keep the smallest).
std::set<std::int64_t> survivorsByRule(const std::vector<Row> &rows, Collation collation, bool byG, bool keepLargest)
{
    std::vector<std::vector<const Row *>> groups;
    for (const Row &row : rows) {
        auto group = std::find_if(groups.begin(), groups.end(), [&](const auto &members) {
            return compare(members.front()->f, row.f, collation) == 0 &&
                   (!byG || compare(members.front()->g, row.g, Collation::Binary) == 0);
        });
        if (group == groups.end())
            groups.push_back({&row});
        else
            group->push_back(&row);
    }
    const int direction = keepLargest ? 1 : -1;
    std::set<std::int64_t> survivors;
    for (const auto &members : groups) {
        const Row *best = nullptr;
        for (const Row *row : members) {
            if (row->id.type != SQLITE_NULL &&
                (!best || direction * compare(row->id, best->id, Collation::Binary) > 0))
                best = row;
        }
        for (const Row *row : members) {
            if (!best || row->id.type == SQLITE_NULL || direction * compare(row->id, best->id, Collation::Binary) >= 0)
                survivors.insert(row->key);
        }
    }
    return survivors;
}

std::string describe(const std::set<std::int64_t> &keys)
{
    std::string text;
    for (const std::int64_t key : keys)
        text += (text.empty() ? "" : ",") + std::to_string(key);
    return "{" + text + "}";
}

// What one way of deleting kept, or the failure it met.
std::string run(const std::string &path, const std::function<void(db::TFDConnection &, db::TFDQuery &)> &deleting,
                std::set<std::int64_t> &kept)
{
    try {
        db::TFDConnection connection;
        db::TFDQuery query(connection);
        connection.Open(db::connectionStringFor(path));
        deleting(connection, query);
    } catch (const std::exception &error) {
        return error.what();
    }
    kept = keysOf(rowsOf(path));
    return {};
}

} // namespace

std::string checkDedupAgainstRule(ChoiceSource &choices, const std::string &folder)
{
    static const char *const kIds[] = {"NULL", "1", "2", "3", "3", "2.0", "2.5", "-1", "'9'", "'a'", "x'01'",
                                       "9223372036854775807", "-9223372036854775808", "1e300"};
    static const char *const kFields[] = {"NULL", "'a'", "'A'", "'a '", "'b'", "1", "1.0", "'1'", "x'61'", "2", "''"};
    static const char *const kIdTypes[] = {"", " INTEGER", " REAL", " TEXT"};
    static const char *const kFieldTypes[] = {"", " TEXT", " INTEGER", " BLOB"};
    static const char *const kCollations[] = {"", " COLLATE NOCASE", " COLLATE RTRIM"};

    const unsigned shape = choices.pick(4);
    const std::string idType = kIdTypes[choices.pick(4)];
    const unsigned collationChoice = choices.pick(3);
    const Collation collation = static_cast<Collation>(collationChoice);
    const std::string fType = std::string(kFieldTypes[choices.pick(4)]) + kCollations[collationChoice];

    std::string script;
    switch (shape) {
    case 0: // a row number, identified by its alias k
        script = "CREATE TABLE t(k INTEGER PRIMARY KEY, id" + idType + ", f" + fType + ", g);";
        break;
    case 1: // no row number
        script = "CREATE TABLE t(k INTEGER PRIMARY KEY, id" + idType + ", f" + fType + ", g) WITHOUT ROWID;";
        break;
    case 2: // id is the row number
        script = "CREATE TABLE t(id INTEGER PRIMARY KEY, f" + fType + ", g, k AS (id));";
        break;
    default: // a column that takes the name of the row number
        script = "CREATE TABLE t(k INTEGER UNIQUE, rowid, id" + idType + ", f" + fType + ", g);";
        break;
    }
    // The rule: by f alone, as the window does, or by f and g; the largest or the smallest id.
    dedup::DuplicateRule rule = dedup::DuplicateRule::byField("f");
    const bool byG = choices.pick(2) == 1;
    if (byG)
        rule.fields.push_back("g");
    if (choices.pick(2) == 1)
        rule.keep = dedup::DuplicateRule::Keep::Smallest;
    static const char *const kGs[] = {"NULL", "1", "1.0", "'x'", "'X'"};

    const unsigned rowCount = choices.pick(11);
    for (unsigned i = 0; i < rowCount; ++i) {
        const std::string key = std::to_string(i + 1);
        const std::string id = shape == 2 ? key : kIds[choices.pick(std::size(kIds))];
        const std::string f = kFields[choices.pick(std::size(kFields))];
        const std::string g = kGs[choices.pick(std::size(kGs))];
        if (shape == 2)
            script += "INSERT INTO t(id, f, g) VALUES (" + id + ", " + f + ", " + g + ");";
        else if (shape == 3)
            script += "INSERT INTO t VALUES (" + key + ", " + key + ", " + id + ", " + f + ", " + g + ");";
        else
            script += "INSERT INTO t(k, id, f, g) VALUES (" + key + ", " + id + ", " + f + ", " + g + ");";
    }

    const std::string original = folder + "/differential.db";
    std::filesystem::remove(original);
    try {
        createDatabase(original, script);
    } catch (const std::exception &error) {
        return std::string("cannot build the table: ") + error.what() + "\n" + script;
    }
    const std::vector<Row> rows = rowsOf(original);
    const std::set<std::int64_t> expected =
        survivorsByRule(rows, collation, byG, rule.keep == dedup::DuplicateRule::Keep::Largest);
    std::set<std::int64_t> all = keysOf(rows);

    std::string differences;
    const auto copy = [&](const char *name) {
        const std::string path = folder + "/" + name;
        std::filesystem::copy_file(original, path, std::filesystem::copy_options::overwrite_existing);
        return path;
    };
    const auto compareKept = [&](const char *way, const std::string &failure, const std::set<std::int64_t> &kept) {
        if (!failure.empty())
            differences += std::string(way) + " failed: " + failure + "\n";
        else if (kept != expected)
            differences += std::string(way) + " kept " + describe(kept) + ", the rule keeps " + describe(expected) + "\n";
    };

    std::set<std::int64_t> kept;
    compareKept("the de-duplication", run(copy("command.db"), [&](db::TFDConnection &c, db::TFDQuery &q) {
                    dedup::DeleteDuplicates(c, q, "t", rule);
                }, kept), kept);
    compareKept("the general statement", run(copy("general.db"), [&](db::TFDConnection &c, db::TFDQuery &) {
                    c.ExecSQL(dedup::deleteDuplicatesStatement("t", rule, dedup::rowKeyOf(c, "t")));
                }, kept), kept);

    // The dry run names the ids of exactly the rows that go.
    std::multiset<std::string> named;
    const std::string planFailure = run(copy("plan.db"), [&](db::TFDConnection &c, db::TFDQuery &) {
        for (const dedup::PlannedGroup &group : dedup::PlanDeleteDuplicates(c, "t", rule, std::nullopt).listed) {
            for (const db::Value &id : group.deletedIds)
                named.insert(db::toText(id));
        }
    }, kept);
    std::multiset<std::string> going;
    for (const Row &row : rows) {
        if (!expected.count(row.key)) {
            going.insert(row.id.type == SQLITE_INTEGER ? std::to_string(row.id.integer)
                         : row.id.type == SQLITE_TEXT || row.id.type == SQLITE_BLOB ? row.id.bytes
                                                                                     : db::toText(row.id.real));
        }
    }
    if (!planFailure.empty())
        differences += "the dry run failed: " + planFailure + "\n";
    else if (named != going)
        differences += "the dry run named other ids than the rule deletes\n";
    if (kept != all)
        differences += "the dry run changed the file\n";

    if (differences.empty())
        return {};
    std::string rowsText;
    for (const Row &row : rows)
        rowsText += " (" + std::to_string(row.key) + ": " + row.id.describe() + ", " + row.f.describe() + ", " +
                    row.g.describe() + ")";
    return differences + "rule: " + (byG ? "f, g" : "f") +
           (rule.keep == dedup::DuplicateRule::Keep::Largest ? ", largest" : ", smallest") + "\ntable: " + script +
           "\nstored:" + rowsText;
}

} // namespace rowsifter::test
