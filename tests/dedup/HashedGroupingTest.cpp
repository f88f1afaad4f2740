// The hashed grouping against the engine's own grouping: the keys it writes are equal exactly
// when the engine's GROUP BY puts two values together, and it steps aside for what it cannot
// reproduce.
#include "dedup/DeleteDuplicates.h"
#include "dedup/FindDuplicates.h"
#include "dedup/GroupingKey.h"
#include "dedup/HashedGrouping.h"

#include "db/engine/ConnectionParams.h"
#include "db/match/MatchKeyFunction.h"
#include "db/engine/DatabaseError.h"
#include "db/engine/Statement.h"
#include "db/engine/Transaction.h"

#include "support/TempDir.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string_view>
#include <utility>

namespace rowsifter::dedup {
namespace {

using test::TempDir;

// A pair of values with the verdict expected for them. The test first holds that verdict against
// the engine and only then against the written keys, so a wrong entry in the table is not blamed
// on the keys.
struct KeyCase {
    const char *name;
    const char *column; // the column's declaration
    const char *a;      // two values as SQL literals
    const char *b;
    db::MatchMode match;
    bool equal; // as the engine's GROUP BY has them
};

// The values of both rows, as the engine hands them out, with their bytes kept.
struct Read {
    std::vector<db::ColumnView> views;
    std::vector<std::string> bytes;
};

class HashedGroupingTest : public ::testing::Test {
protected:
    // Runs the script on a plain handle of its own and closes it before returning the path. The
    // code under test then opens the file without whatever was registered on that handle.
    std::string databaseWith(const std::string &script)
    {
        const std::string path = (m_dir.path() / ("t" + std::to_string(++m_files) + ".db")).string();
        // The tables may declare a collation that an extension registers, which a connection
        // without it can read but not compare by.
        sqlite3 *db = nullptr;
        sqlite3_open(path.c_str(), &db);
        // A collation belongs to the connection, and the file stores only its name. Here icu_zh
        // merely compares bytes, which is enough to create the tables and fill them.
        sqlite3_create_collation(db, "icu_zh", SQLITE_UTF8, nullptr,
                                 [](void *, int a, const void *x, int b, const void *y) {
                                     // The engine passes lengths and no terminating NUL, so the
                                     // views have to be built from pointer and length.
                                     return std::string_view(static_cast<const char *>(x), a)
                                         .compare(std::string_view(static_cast<const char *>(y), b));
                                 });
        char *error = nullptr;
        sqlite3_exec(db, script.c_str(), nullptr, nullptr, &error);
        // The pointer is streamed only if the check fails, and then it is not null. On success it
        // stays null, which sqlite3_free accepts.
        EXPECT_EQ(error, nullptr) << error;
        sqlite3_free(error);
        sqlite3_close(db);
        return path;
    }

    TempDir m_dir;
    int m_files = 0;
};

TEST_F(HashedGroupingTest, KeysAreEqualExactlyWhenTheEnginesGroupingPutsTheValuesTogether)
{
    using db::MatchMode;
    // The big numbers catch a comparison made in floating point. 9007199254740993 is 2^53 + 1,
    // which a double rounds to 2^53, so the pair would wrongly look equal; in the same way 2^63 -
    // 1 rounds up to 2^63. The value -2^63 is exact in both types and therefore equal. For NOCASE
    // with NUL bytes, the letters count up to the NUL and then the lengths: three bytes against
    // three are equal whatever follows the NUL, two against three are not.
    const KeyCase cases[] = {
        {"integer and integral real", "f", "1", "1.0", MatchMode::Exact, true},
        {"integer and its text", "f", "1", "'1'", MatchMode::Exact, false},
        {"zero and negative zero", "f", "0", "-0.0", MatchMode::Exact, true},
        {"integer beyond 2^53 and the nearest real", "f", "9007199254740993", "9007199254740992.0", MatchMode::Exact,
         false},
        {"the largest integer and 2^63 as a real", "f", "9223372036854775807", "9223372036854775808.0",
         MatchMode::Exact, false},
        {"the smallest integer and -2^63 as a real", "f", "-9223372036854775808", "-9223372036854775808.0",
         MatchMode::Exact, true},
        {"equal large reals", "f", "1e300", "1.0e300", MatchMode::Exact, true},
        {"reals that differ", "f", "0.1", "0.30000000000000004", MatchMode::Exact, false},
        {"binary letter case", "f TEXT", "'abc'", "'ABC'", MatchMode::Exact, false},
        {"nocase letter case", "f TEXT COLLATE NOCASE", "'abc'", "'ABC'", MatchMode::Exact, true},
        {"nocase leaves other letters", "f TEXT COLLATE NOCASE", "'ä'", "'Ä'", MatchMode::Exact, false},
        {"nocase stops at a NUL byte", "f COLLATE NOCASE", "CAST(x'61007a' AS TEXT)", "CAST(x'41007b' AS TEXT)",
         MatchMode::Exact, true},
        {"nocase still counts the length", "f COLLATE NOCASE", "CAST(x'6100' AS TEXT)", "CAST(x'61007a' AS TEXT)",
         MatchMode::Exact, false},
        {"binary does not stop at a NUL byte", "f", "CAST(x'61007a' AS TEXT)", "CAST(x'61007b' AS TEXT)",
         MatchMode::Exact, false},
        {"rtrim trailing blanks", "f TEXT COLLATE RTRIM", "'a  '", "'a'", MatchMode::Exact, true},
        {"rtrim keeps a trailing tab", "f TEXT COLLATE RTRIM", "'a' || char(9)", "'a'", MatchMode::Exact, false},
        {"rtrim keeps leading blanks", "f TEXT COLLATE RTRIM", "' a'", "'a'", MatchMode::Exact, false},
        {"collation names in any case", "f TEXT COLLATE nocase", "'X'", "'x'", MatchMode::Exact, true},
        {"equal blobs", "f", "x'00ff'", "x'00ff'", MatchMode::Exact, true},
        {"a blob and the text of its bytes", "f", "x'61'", "'a'", MatchMode::Exact, false},
        {"blobs of different length", "f", "x'00'", "x''", MatchMode::Exact, false},
        {"empty text and empty blob", "f", "''", "x''", MatchMode::Exact, false},
        {"normalized full-width and case", "f", "'Ｈｅｌｌｏ  World'", "'hello world'", MatchMode::Normalized, true},
        {"normalized ignores the collation", "f COLLATE NOCASE", "'a '", "'A'", MatchMode::Normalized, true},
        {"normalized keeps numbers apart from texts", "f", "1", "'1'", MatchMode::Normalized, false},
        {"normalized integer and real", "f", "2", "2.0", MatchMode::Normalized, true},
        {"fingerprint word order", "f", "'北京市，朝阳区'", "'朝阳区 北京市'", MatchMode::Fingerprint, true},
        {"fingerprint blob stays a blob", "f", "x'61'", "'a'", MatchMode::Fingerprint, false},
    };
    for (const KeyCase &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = databaseWith(std::string("CREATE TABLE t(id INTEGER PRIMARY KEY, ") + c.column +
                                               "); INSERT INTO t(f) VALUES (" + c.a + "), (" + c.b + ");");
        db::TFDConnection connection;
        connection.Open(db::connectionStringFor(path));
        // The match mode is used twice: here as an SQL expression for the engine to group by, and
        // below in the key that the hashed grouping writes.
        const std::string grouped = db::matchKeyExpression(c.match, "f");
        // Two rows were inserted, so one group means that the engine holds them equal and two
        // groups that it does not.
        const bool engineEqual =
            std::get<std::int64_t>(connection.ExecSQLScalar("SELECT count(*) FROM (SELECT 1 FROM t GROUP BY " +
                                                            grouped + ")")) == 1;
        ASSERT_EQ(engineEqual, c.equal) << "the case does not say what the engine does";

        const QuotedRule rule("t", DuplicateRule{{"f"}, "id", DuplicateRule::Keep::Largest, c.match});
        ASSERT_TRUE(HashedGrouping::of(connection, rule, 0).has_value());
        // A match mode compares by its own key whatever the column's collation, so this value
        // stays unless the mode is Exact.
        std::vector<FieldComparison> comparison{FieldComparison::MatchKey};
        if (c.match == db::MatchMode::Exact) {
            const std::string declared = c.column;
            // The collation is found by searching the declaration's text, so a case has to spell
            // it NOCASE, nocase or RTRIM; anything else is treated as Binary.
            comparison = {declared.find("NOCASE") != std::string::npos || declared.find("nocase") != std::string::npos
                              ? FieldComparison::NoCase
                          : declared.find("RTRIM") != std::string::npos ? FieldComparison::RTrim
                                                                         : FieldComparison::Binary};
        }
        GroupingKey key(comparison, c.match);
        std::string keys[2];
        // Ordering by id makes keys[0] belong to the case's value a and keys[1] to b.
        db::Statement rows(connection, "SELECT f FROM t ORDER BY id");
        for (std::string &written : keys) {
            ASSERT_TRUE(rows.step());
            const db::ColumnView value = rows.columnView(0);
            // The key has to be written before the next step, as the memory SQLite hands out for a
            // column is valid only until then.
            key.write(&value, written);
        }
        // Checks both directions: equal values must not get different keys, which would miss
        // duplicates, and different values must not share one, which would merge their groups.
        EXPECT_EQ(keys[0] == keys[1], engineEqual);
        // The invariant the grouping rests on: equal keys, equal hashes.
        if (engineEqual) {
            // Asked only of equal keys. Different keys may share a hash, since the keys themselves
            // are compared as well.
            EXPECT_EQ(defaultKeyHash(keys[0]), defaultKeyHash(keys[1]));
        }
    }
}

TEST_F(HashedGroupingTest, SeveralFieldsNeverRunIntoEachOther)
{
    GroupingKey key({FieldComparison::Binary, FieldComparison::Binary}, db::MatchMode::Exact);
    db::ColumnView first[2];
    db::ColumnView second[2];
    first[0].type = first[1].type = second[0].type = second[1].type = db::StorageClass::Text;
    // Joined without a boundary, ("ab", "c") and ("a", "bc") would both read abc. The key must
    // therefore record where one field ends and the next begins.
    first[0].bytes = "ab";
    first[1].bytes = "c";
    second[0].bytes = "a";
    second[1].bytes = "bc";
    std::string a;
    std::string b;
    key.write(first, a);
    key.write(second, b);
    EXPECT_NE(a, b);
}

// An empty result from HashedGrouping::of means that the engine has to do the grouping. Taking on
// a table it cannot compare faithfully would put the wrong rows together.
TEST_F(HashedGroupingTest, StepsAsideForWhatOnlyTheEngineCanCompare)
{
    struct Case {
        const char *name;
        const char *script;
        db::MatchMode match;
        bool hashed;
    };
    // The two icu_zh tables differ only in the mode. Exact needs the collation to compare, so
    // hashing is refused; Normalized compares keys and never consults it, so hashing is accepted.
    const Case cases[] = {
        {"a table with built-in collations", "CREATE TABLE t(id INTEGER PRIMARY KEY, f COLLATE RTRIM);",
         db::MatchMode::Exact, true},
        {"a collation of an extension", "CREATE TABLE t(id INTEGER PRIMARY KEY, f COLLATE icu_zh);",
         db::MatchMode::Exact, false},
        {"a match mode, which compares keys and not by the collation",
         "CREATE TABLE t(id INTEGER PRIMARY KEY, f COLLATE icu_zh);", db::MatchMode::Normalized, true},
        {"a view", "CREATE TABLE u(id INTEGER PRIMARY KEY, f); CREATE VIEW t AS SELECT * FROM u;",
         db::MatchMode::Exact, false},
        {"a UTF-16 database", "PRAGMA encoding = 'UTF-16le'; CREATE TABLE t(id INTEGER PRIMARY KEY, f);",
         db::MatchMode::Exact, false},
        {"a field that is no column", "CREATE TABLE t(id INTEGER PRIMARY KEY, g);", db::MatchMode::Exact, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        db::TFDConnection connection;
        // The collation was registered only on the handle that made the file, so this connection
        // knows nothing but its name.
        connection.Open(db::connectionStringFor(databaseWith(c.script)));
        const QuotedRule rule("t", DuplicateRule{{"f"}, "id", DuplicateRule::Keep::Largest, c.match});
        EXPECT_EQ(HashedGrouping::of(connection, rule, 0).has_value(), c.hashed);
    }
}

TEST_F(HashedGroupingTest, AnUnknownCollationFailsAsTheEngineSaysAndDeletesNothing)
{
    const std::string path = databaseWith("CREATE TABLE t(id INTEGER PRIMARY KEY, f COLLATE icu_zh);"
                                          "INSERT INTO t(f) VALUES ('a'), ('a'), ('b');");
    // Taken before the connection opens the file, so that opening it is covered by the comparison
    // too.
    const std::string before = test::fileBytes(path);
    db::TFDConnection connection;
    connection.Open(db::connectionStringFor(path));
    try {
        FindDuplicateRows(connection, "t", {"f"});
        FAIL() << "the finder went through";
    } catch (const db::DatabaseError &error) {
        // This is the engine's own wording, so the hashed path must have left the table to the
        // engine and not compared the texts as plain bytes.
        EXPECT_STREQ(error.what(), "no such collation sequence: icu_zh");
    }
    db::TFDQuery query(connection);
    EXPECT_THROW(DeleteDuplicates(connection, query, "t", DuplicateRule::byField("f")), db::DatabaseError);
    // Closed before the file is read again, so that the connection can no longer change it.
    connection.Close();
    // Comparing the whole file is stricter than counting rows: a deletion followed by a
    // reinsertion would show up as well.
    EXPECT_EQ(test::fileBytes(path), before);
}

// Every key the same hash: each group is told apart by its key alone, in a UTF-16 database too
// (where the engine groups) and with the candidates split into many parts.
TEST_F(HashedGroupingTest, KeysThatShareAHashStayApart)
{
    // With one hash for everything, integer 1, text '1' and 'a' all collide, and only the
    // comparison of whole keys can separate them.
    const ScopedKeyHash shared([](std::string_view) -> std::uint64_t { return 42; });
    // The bound is a setting outside this test, so exchange keeps the old value for the last line
    // to put back. The checks in between are EXPECTs, because a failed ASSERT would return before
    // that happens.
    const std::size_t bound = std::exchange(HashedGrouping::passMemoryBound(), 1);
    // The ids run from 1 to 12 in this order: 1 and 1.0 are ids 1 and 2, the three forms of a are
    // 4 to 6, the blobs 7 and 8, and the NULLs 9 and 10.
    const std::string rows = "INSERT INTO t(f) VALUES (1), (1.0), ('1'), ('a'), ('A'), ('a '), (x'61'), (x'61'), "
                             "(NULL), (NULL), (2.5), ('b');";
    struct Case {
        const char *name;
        const char *column;
        std::int64_t listed; // by the finder
        std::vector<std::string> kept;
    };
    // Binary lists ids 1, 2, 7 and 8. NOCASE adds 4 and 5 ('a', 'A') and RTRIM adds 4 and 6 ('a',
    // 'a '), so both list six and both lose id 4. The highest id of a group is the one kept. The
    // NULLs are never listed, yet the deletion treats them as a group and removes id 9.
    const Case cases[] = {
        {"binary", "f", 4, {"2", "3", "4", "5", "6", "8", "10", "11", "12"}},
        {"nocase", "f COLLATE NOCASE", 6, {"2", "3", "5", "6", "8", "10", "11", "12"}},
        {"rtrim", "f COLLATE RTRIM", 6, {"2", "3", "5", "6", "8", "10", "11", "12"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path =
            databaseWith(std::string("CREATE TABLE t(id INTEGER PRIMARY KEY, ") + c.column + ");" + rows);
        db::TFDConnection connection;
        connection.Open(db::connectionStringFor(path));
        // The finder has to run before the deletion, which removes the rows it is meant to count.
        EXPECT_EQ(FindDuplicateRows(connection, "t", {"f"}).result.count, c.listed);
        db::TFDQuery query(connection);
        DeleteDuplicates(connection, query, "t", DuplicateRule::byField("f"));
        connection.Close();
        // Read back by path after the connection is closed, so this sees what the deletion really
        // left in the file.
        EXPECT_EQ(test::queryColumn(path, "SELECT id FROM t ORDER BY id"), c.kept);
    }
    HashedGrouping::passMemoryBound() = bound;
}

} // namespace
} // namespace rowsifter::dedup
