// The engine's comparison rules as written once here, against the engine itself: the order of
// two values, whether they are equal, their comparable bytes and their order prefix.
#include "db/engine/Database.h"
#include "db/engine/Statement.h"
#include "db/engine/ValueComparison.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rowsifter::db {
namespace {

int sign(int value) { return (value > 0) - (value < 0); }

TEST(ValueComparison, AgreesWithTheEngineOnEveryPairOfValues)
{
    // SQL literals of every storage class, and the values that only a careful comparison tells
    // apart or puts together.
    const std::vector<std::string> values = {
        "NULL", "0", "-0.0", "1", "1.0", "-1", "2.5", "9007199254740992", "9007199254740993", "9007199254740992.0",
        "9223372036854775807", "9223372036854775808.0", "-9223372036854775808", "-9223372036854775808.0", "1e300",
        "''", "'a'", "'A'", "'a '", "'a  '", "'b'", "'B'", "'ab'", "'a' || char(9)", "' a'", "'1'", "'Ä'", "'ä'",
        "CAST(x'61007a' AS TEXT)", "CAST(x'41007b' AS TEXT)", "CAST(x'6100' AS TEXT)", "CAST(x'610000' AS TEXT)",
        "x''", "x'00'", "x'61'", "x'6100'", "x'ff'"};
    Database database;
    const struct {
        const char *name;
        Collation collation;
    } collations[] = {{"BINARY", Collation::Binary}, {"NOCASE", Collation::NoCase}, {"RTRIM", Collation::RTrim}};
    for (const auto &[name, collation] : collations) {
        SCOPED_TRACE(name);
        EXPECT_EQ(builtInCollation(name), collation);
        EXPECT_EQ(builtInCollation(std::string(name) == "NOCASE" ? "nocase" : name), collation);
        for (const std::string &a : values) {
            for (const std::string &b : values) {
                SCOPED_TRACE(a + " against " + b);
                Statement engine(database, "SELECT x, y, (x > y COLLATE " + std::string(name) + ") - (x < y COLLATE " +
                                               name + ") FROM (SELECT " + a + " AS x, " + b + " AS y)");
                ASSERT_TRUE(engine.step());
                const Value x = engine.column(0);
                const Value y = engine.column(1);
                // The engine compares NULL with nothing: it is first in its order, equal to itself.
                const int expected = isNull(x) || isNull(y) ? (isNull(y) ? 0 : -1) + (isNull(x) ? 0 : 1)
                                                            : static_cast<int>(engine.columnInteger(2));
                EXPECT_EQ(sign(compareValues(x, y, collation)), expected);
                std::string bytesX;
                std::string bytesY;
                appendComparable(viewOf(x), collation, bytesX);
                appendComparable(viewOf(y), collation, bytesY);
                EXPECT_EQ(bytesX == bytesY, expected == 0);
                if (expected < 0) {
                    EXPECT_LE(orderPrefix(viewOf(x), collation), orderPrefix(viewOf(y), collation));
                } else if (expected == 0) {
                    EXPECT_EQ(orderPrefix(viewOf(x), collation), orderPrefix(viewOf(y), collation));
                }
            }
        }
    }
    EXPECT_FALSE(builtInCollation("icu_zh"));
}

} // namespace
} // namespace rowsifter::db
