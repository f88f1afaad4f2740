#include "DedupDifferential.h"

#include "Snapshot.h"
#include "TestDatabase.h"

#include "db/engine/ConnectionParams.h"
#include "db/engine/DatabaseError.h"
#include "db/history/HistoryFile.h"
#include "db/history/Undo.h"
#include "dedup/DeleteDuplicates.h"
#include "dedup/DeletionPlan.h"
#include "dedup/FindDuplicates.h"
#include "dedup/GroupMaximumSql.h"

#include <sqlite3.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <vector>

namespace rowsifter::test {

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

// The key of a text under a match mode, made here from the definitions with ICU's C++ classes
// (the program uses the C functions, its own buffers and a short way for ASCII): NFKC, full case
// folding, white space trimmed and each inner run one blank; for the fingerprint, then accents
// off (NFD, nonspacing marks dropped, NFC), words of letters and digits (with the spacing marks
// that follow them), distinct and sorted, joined by blanks. A text that is not UTF-8 is its own
// key.
std::string keyOf(db::MatchMode mode, const std::string &text)
{
    const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    std::string roundTrip;
    if (unicode.toUTF8String(roundTrip) != text)
        return text;
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString folded = icu::Normalizer2::getNFKCInstance(status)->normalize(unicode, status);
    folded.foldCase(U_FOLD_CASE_DEFAULT);
    icu::UnicodeString normalized;
    bool blank = false;
    for (std::int32_t i = 0; i < folded.length(); i = folded.moveIndex32(i, 1)) {
        const UChar32 c = folded.char32At(i);
        if (u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) {
            blank = !normalized.isEmpty();
            continue;
        }
        if (blank)
            normalized.append(static_cast<UChar32>(' '));
        blank = false;
        normalized.append(c);
    }
    std::string key;
    if (mode == db::MatchMode::Normalized)
        return normalized.toUTF8String(key);

    const icu::UnicodeString decomposed = icu::Normalizer2::getNFDInstance(status)->normalize(normalized, status);
    icu::UnicodeString bare;
    for (std::int32_t i = 0; i < decomposed.length(); i = decomposed.moveIndex32(i, 1)) {
        if (u_charType(decomposed.char32At(i)) != U_NON_SPACING_MARK)
            bare.append(decomposed.char32At(i));
    }
    const icu::UnicodeString composed = icu::Normalizer2::getNFCInstance(status)->normalize(bare, status);
    std::set<std::string> words; // UTF-8 in byte order: code point order
    icu::UnicodeString word;
    for (std::int32_t i = 0; i <= composed.length(); i = composed.moveIndex32(i, 1)) {
        const UChar32 c = i < composed.length() ? composed.char32At(i) : U_SENTINEL;
        const int type = c == U_SENTINEL ? -1 : u_charType(c);
        if (c != U_SENTINEL && (u_isalpha(c) || u_isdigit(c) ||
                                (!word.isEmpty() && (type == U_COMBINING_SPACING_MARK || type == U_ENCLOSING_MARK)))) {
            word.append(c);
        } else if (!word.isEmpty()) {
            std::string utf8;
            words.insert(word.toUTF8String(utf8));
            word.remove();
        }
        if (i == composed.length())
            break;
    }
    for (const std::string &each : words)
        key += (key.empty() ? "" : " ") + each;
    return key;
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
// collation (by their keys under a match mode), then blobs.
int compare(const Stored &a, const Stored &b, Collation collation, db::MatchMode mode = db::MatchMode::Exact)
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
        if (mode != db::MatchMode::Exact)
            return sign(keyOf(mode, a.bytes).compare(keyOf(mode, b.bytes)));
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

bool hasNullField(const Row &row, bool byG) { return row.f.type == SQLITE_NULL || (byG && row.g.type == SQLITE_NULL); }

// The groups of rows equal in f (and g, when it is a field too), texts compared by their keys
// under a match mode. NULLs group together, or, when distinct, a row with a NULL in a field is
// a group of its own.
std::vector<std::vector<const Row *>> groupsOf(const std::vector<Row> &rows, Collation collation, bool byG,
                                               db::MatchMode mode, bool nullsDistinct)
{
    std::vector<std::vector<const Row *>> groups;
    for (const Row &row : rows) {
        const bool alone = nullsDistinct && hasNullField(row, byG);
        auto group = alone ? groups.end() : std::find_if(groups.begin(), groups.end(), [&](const auto &members) {
            return compare(members.front()->f, row.f, collation, mode) == 0 &&
                   (!byG || compare(members.front()->g, row.g, Collation::Binary, mode) == 0);
        });
        if (group == groups.end())
            groups.push_back({&row});
        else
            group->push_back(&row);
    }
    return groups;
}

// The rule: in each group, every row whose id is below the group's largest non-NULL id goes
// (above the smallest, to keep the smallest).
std::set<std::int64_t> survivorsByRule(const std::vector<std::vector<const Row *>> &groups, bool keepLargest)
{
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

// The finder's rows: those of groups of two rows or more without a NULL in any field, each as
// its values.
std::multiset<std::string> listedByRule(const std::vector<std::vector<const Row *>> &groups, bool byG)
{
    std::multiset<std::string> listed;
    for (const auto &members : groups) {
        if (members.size() < 2 || hasNullField(*members.front(), byG))
            continue;
        for (const Row *row : members)
            listed.insert(row->f.describe() + (byG ? ", " + row->g.describe() : ""));
    }
    return listed;
}

Stored storedOf(const db::Value &value)
{
    if (const auto *integer = std::get_if<std::int64_t>(&value))
        return {SQLITE_INTEGER, *integer, 0, {}};
    if (const auto *real = std::get_if<double>(&value))
        return {SQLITE_FLOAT, 0, *real, {}};
    if (const auto *text = std::get_if<std::string>(&value))
        return {SQLITE_TEXT, 0, 0, *text};
    if (const auto *blob = std::get_if<db::Blob>(&value))
        return {SQLITE_BLOB, 0, 0, std::string(blob->bytes.begin(), blob->bytes.end())};
    return {};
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
    // Texts that a match mode brings together, or keeps apart, in ways the plain ones cannot.
    static const char *const kNearFields[] = {
        "'Ａ'", "' a'", "'a  b'", "'B a'", "'a-b'", "'café'", "'cafe'||char(769)", "'CAFE'", "'北京市，朝阳区'",
        "'朝阳区　北京市'", "'  '", "'，'", "' 1 '", "'ß'", "'SS'", "'İ'", "'i'", "CAST(x'ff61' AS TEXT)",
        "CAST(x'ff41' AS TEXT)", "'किताब'"};
    static const char *const kIdTypes[] = {"", " INTEGER", " REAL", " TEXT"};
    static const char *const kFieldTypes[] = {"", " TEXT", " INTEGER", " BLOB"};
    static const char *const kCollations[] = {"", " COLLATE NOCASE", " COLLATE RTRIM"};

    const unsigned shape = choices.pick(6);
    const std::string idType = kIdTypes[choices.pick(4)];
    const unsigned collationChoice = choices.pick(3);
    const Collation collation = static_cast<Collation>(collationChoice);
    const std::string fType = std::string(kFieldTypes[choices.pick(4)]) + kCollations[collationChoice];

    std::string script;
    // Each table has a column p of values that must come back exactly when a de-duplication is
    // taken back: reals that print alike, -0.0, integers beyond 2^53, blobs, NULL.
    switch (shape) {
    case 0: // a row number, identified by its alias k
        script = "CREATE TABLE t(k INTEGER PRIMARY KEY, id" + idType + ", f" + fType + ", g, p);";
        break;
    case 1: // no row number
        script = "CREATE TABLE t(k INTEGER PRIMARY KEY, id" + idType + ", f" + fType + ", g, p) WITHOUT ROWID;";
        break;
    case 2: // id is the row number
        script = "CREATE TABLE t(id INTEGER PRIMARY KEY, f" + fType + ", g, k AS (id), p);";
        break;
    case 3: // a column that takes the name of the row number
        script = "CREATE TABLE t(k INTEGER UNIQUE, rowid, id" + idType + ", f" + fType + ", g, p);";
        break;
    case 4: // row numbers and no declared key, as a table imported from a file has
        script = "CREATE TABLE t(k INTEGER, id" + idType + ", f" + fType + ", g, p);";
        break;
    default: // no row number, a key of two texts, one of them compared without letter case
        script = "CREATE TABLE t(kt TEXT COLLATE NOCASE, k INTEGER, id" + idType + ", f" + fType +
                 ", g, p, PRIMARY KEY (kt, k)) WITHOUT ROWID;";
        break;
    }
    // The rule: by f alone, as the window does, or by f and g; the largest or the smallest id;
    // NULLs equal or distinct.
    dedup::DuplicateRule rule = dedup::DuplicateRule::byField("f");
    const bool byG = choices.pick(2) == 1;
    if (byG)
        rule.fields.push_back("g");
    if (choices.pick(2) == 1)
        rule.keep = dedup::DuplicateRule::Keep::Smallest;
    rule.match = static_cast<db::MatchMode>(choices.pick(3));
    if (choices.pick(2) == 1)
        rule.nulls = dedup::DuplicateRule::Nulls::Distinct;
    const bool near = rule.match != db::MatchMode::Exact;
    static const char *const kGs[] = {"NULL", "1", "1.0", "'x'", "'X'", "' x '"};
    static const char *const kPayloads[] = {"NULL", "0.1", "-0.0", "0.30000000000000004", "9007199254740993",
                                            "-9007199254740993", "x''", "x'00ff'", "'0.1'", "'Ab'", "1e-320"};
    static const char *const kTextKeys[] = {"'a'", "'A'", "'b'", "'Ä'"};

    const unsigned rowCount = choices.pick(11);
    for (unsigned i = 0; i < rowCount; ++i) {
        const std::string key = std::to_string(i + 1);
        const std::string id = shape == 2 ? key : kIds[choices.pick(std::size(kIds))];
        const unsigned fChoice = choices.pick(near ? std::size(kFields) + std::size(kNearFields) : std::size(kFields));
        const std::string f = fChoice < std::size(kFields) ? kFields[fChoice] : kNearFields[fChoice - std::size(kFields)];
        const std::string g = kGs[choices.pick(near ? std::size(kGs) : std::size(kGs) - 1)];
        const std::string p = kPayloads[choices.pick(std::size(kPayloads))];
        if (shape == 2)
            script += "INSERT INTO t(id, f, g, p) VALUES (" + id + ", " + f + ", " + g + ", " + p + ");";
        else if (shape == 3)
            script += "INSERT INTO t VALUES (" + key + ", " + key + ", " + id + ", " + f + ", " + g + ", " + p + ");";
        else if (shape == 5)
            script += "INSERT INTO t(kt, k, id, f, g, p) VALUES (" + std::string(kTextKeys[i % std::size(kTextKeys)]) +
                      ", " + key + ", " + id + ", " + f + ", " + g + ", " + p + ");";
        else
            script += "INSERT INTO t(k, id, f, g, p) VALUES (" + key + ", " + id + ", " + f + ", " + g + ", " + p + ");";
    }

    const std::string original = folder + "/differential.db";
    std::filesystem::remove(original);
    try {
        createDatabase(original, script);
    } catch (const std::exception &error) {
        return std::string("cannot build the table: ") + error.what() + "\n" + script;
    }
    const std::vector<Row> rows = rowsOf(original);
    const std::vector<std::vector<const Row *>> groups =
        groupsOf(rows, collation, byG, rule.match, rule.nulls == dedup::DuplicateRule::Nulls::Distinct);
    const std::set<std::int64_t> expected = survivorsByRule(groups, rule.keep == dedup::DuplicateRule::Keep::Largest);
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

    // Recorded as it runs, the de-duplication deletes the same rows, and taken back, leaves the
    // table exactly as it was: the same rows, row numbers or keys, values and storage classes.
    {
        const std::string path = copy("undone.db");
        db::HistoryFile history(db::HistoryFile::Opening::Temporary);
        compareKept("the recorded de-duplication", run(path, [&](db::TFDConnection &c, db::TFDQuery &q) {
                        c.SetHistory(&history);
                        dedup::DeleteDuplicates(c, q, "t", rule);
                    }, kept), kept);
        const std::string undoFailure = run(path, [&](db::TFDConnection &c, db::TFDQuery &) {
            if (history.lastAction())
                db::undoLastAction(history, c);
        }, kept);
        if (!undoFailure.empty())
            differences += "the undo failed: " + undoFailure + "\n";
        else if (snapshot(path) != snapshot(original))
            differences += "the undo left other rows than the table held\n";
    }

    // The dry run names the ids of exactly the rows that go, and counts those with a NULL field.
    std::multiset<std::string> named;
    dedup::DeletionPlan plan;
    const std::string planFailure = run(copy("plan.db"), [&](db::TFDConnection &c, db::TFDQuery &) {
        plan = dedup::PlanDeleteDuplicates(c, "t", rule, std::nullopt);
        for (const dedup::PlannedGroup &group : plan.listed) {
            for (const db::Value &id : group.deletedIds)
                named.insert(db::toText(id));
        }
    }, kept);
    std::multiset<std::string> going;
    std::int64_t goingWithNull = 0;
    for (const Row &row : rows) {
        if (!expected.count(row.key)) {
            going.insert(row.id.type == SQLITE_INTEGER ? std::to_string(row.id.integer)
                         : row.id.type == SQLITE_TEXT || row.id.type == SQLITE_BLOB ? row.id.bytes
                                                                                     : db::toText(row.id.real));
            goingWithNull += hasNullField(row, byG);
        }
    }
    if (!planFailure.empty())
        differences += "the dry run failed: " + planFailure + "\n";
    else if (named != going)
        differences += "the dry run named other ids than the rule deletes\n";
    else if (plan.nullKeyRows != goingWithNull)
        differences += "the dry run counted " + std::to_string(plan.nullKeyRows) + " rows with a NULL field, " +
                       std::to_string(goingWithNull) + " go\n";
    if (kept != all)
        differences += "the dry run changed the file\n";

    // The plan's digest, made on one copy, lets the de-duplication of an equal copy through.
    if (planFailure.empty())
        compareKept("the de-duplication held to the plan's digest",
                    run(copy("planned.db"), [&](db::TFDConnection &c, db::TFDQuery &) {
                        dedup::DeleteDuplicates(c, "t", rule, plan.digest);
                    }, kept), kept);

    // The finder lists the rows of the groups of two or more that hold no NULL, with their values,
    // whatever the rule says of NULLs; in the engine's order, or sorted by group.
    const std::multiset<std::string> listedExpected = listedByRule(groups, byG);
    for (const dedup::FinderOrder order : {dedup::FinderOrder::Engine, dedup::FinderOrder::ByGroup}) {
        const char *finder = order == dedup::FinderOrder::Engine ? "the finder" : "the finder by group";
        std::multiset<std::string> listed;
        std::vector<std::pair<Stored, Stored>> inOrder;
        std::int64_t counted = -1;
        const std::string findFailure = run(copy("find.db"), [&](db::TFDConnection &c, db::TFDQuery &q) {
            counted = dedup::FindDuplicates(c, q, "t", rule, order).count;
            q.FetchAll();
            for (std::size_t i = 0; i < q.FetchedCount(); ++i) {
                const db::Row &row = q.RowAt(i);
                inOrder.emplace_back(storedOf(row.at(0)), byG ? storedOf(row.at(1)) : Stored{});
                listed.insert(inOrder.back().first.describe() + (byG ? ", " + inOrder.back().second.describe() : ""));
            }
        }, kept);
        bool sorted = true;
        for (std::size_t i = 1; i < inOrder.size(); ++i) {
            const int byF = compare(inOrder[i - 1].first, inOrder[i].first, collation, rule.match);
            sorted = sorted && byF <= 0 &&
                     (byF < 0 || compare(inOrder[i - 1].second, inOrder[i].second, Collation::Binary, rule.match) <= 0);
        }
        if (!findFailure.empty())
            differences += std::string(finder) + " failed: " + findFailure + "\n";
        else if (listed != listedExpected || counted != static_cast<std::int64_t>(listed.size()))
            differences += std::string(finder) + " listed " + std::to_string(listed.size()) + " rows and counted " +
                           std::to_string(counted) + ", the rule lists " + std::to_string(listedExpected.size()) + "\n";
        else if (order == dedup::FinderOrder::ByGroup && !sorted)
            differences += std::string(finder) + " left the rows of a group apart\n";
    }

    if (differences.empty())
        return {};
    std::string rowsText;
    for (const Row &row : rows)
        rowsText += " (" + std::to_string(row.key) + ": " + row.id.describe() + ", " + row.f.describe() + ", " +
                    row.g.describe() + ")";
    return differences + "rule: " + (byG ? "f, g" : "f") + ", " + std::string(db::matchModeName(rule.match)) +
           (rule.keep == dedup::DuplicateRule::Keep::Largest ? ", largest" : ", smallest") +
           (rule.nulls == dedup::DuplicateRule::Nulls::Equal ? ", NULLs equal" : ", NULLs distinct") +
           "\ntable: " + script +
           "\nstored:" + rowsText;
}

} // namespace rowsifter::test
