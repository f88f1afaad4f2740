/*
 * Checks that a connection string splits into its name and value entries in the order written, and
 * that the string built for a file path gives the same path back when parsed.
 */
#include "db/engine/ConnectionParams.h"

#include <gtest/gtest.h>

namespace rowsifter::db {
namespace {

using Entries = std::vector<ConnectionParam>;

TEST(ConnectionParams, ParsesTheProgramsConnectionString)
{
    struct Case {
        const char *text;
        Entries expected;
    };
    // Database takes the rest of the text, so /tmp/a;b.db stays one value, while
    // LockingMode=Normal ends at its semicolon.
    const Case cases[] = {
        {"", {}},
        {"DriverID=SQLite; Database=/tmp/a.db", {{"DriverID", "SQLite"}, {"Database", "/tmp/a.db"}}},
        // A file name may begin or end with a blank: the path is taken exactly as written.
        {"DriverID=SQLite; Database= /tmp/with blank.db ", {{"DriverID", "SQLite"}, {"Database", " /tmp/with blank.db "}}},
        {"DriverID=SQLite; Database=/tmp/a;b.db", {{"DriverID", "SQLite"}, {"Database", "/tmp/a;b.db"}}},
        {"DriverID=SQLite; Database=/tmp/{x}\"y'.db", {{"DriverID", "SQLite"}, {"Database", "/tmp/{x}\"y'.db"}}},
        {"DriverID=SQLite; Database=/tmp/a=b.db", {{"DriverID", "SQLite"}, {"Database", "/tmp/a=b.db"}}},
        {"DriverID=SQLite; Database=", {{"DriverID", "SQLite"}, {"Database", ""}}},
        {"LockingMode=Normal;DriverID=SQLite", {{"LockingMode", "Normal"}, {"DriverID", "SQLite"}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ConnectionParams::parse(c.text).entries(), c.expected) << c.text;
}

TEST(ConnectionParams, BuildsTheOneConnectionStringTheProgramUses)
{
    EXPECT_EQ(connectionStringFor("/data/订单.db"), "DriverID=SQLite; Database=/data/订单.db");
    // The path holds the same semicolon and blank that stand between entries, so it survives only
    // if nothing after Database= is split. The lookups by "database" show that names match
    // whatever their case.
    const auto params = ConnectionParams::parse(connectionStringFor("/data/a; b.db"));
    EXPECT_EQ(params.value("database"), "/data/a; b.db");
    EXPECT_EQ(params.value("LockingMode"), std::nullopt);
}

} // namespace
} // namespace rowsifter::db
