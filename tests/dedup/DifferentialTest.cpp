// The de-duplication, its dry run and its general statement against the rule computed
// directly, on random small tables from a fixed seed (fuzz/ runs the same check unbounded).
#include "support/DedupDifferential.h"
#include "support/TempDir.h"

#include "dedup/GroupingKey.h"
#include "dedup/HashedGrouping.h"

#include <gtest/gtest.h>

#include <random>
#include <string_view>
#include <utility>
#include <vector>

namespace rowsifter::test {
namespace {

void checkRandomTables(unsigned seed, int tables)
{
    TempDir dir;
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int table = 0; table < tables; ++table) {
        std::vector<std::uint8_t> choices(40);
        for (std::uint8_t &choice : choices)
            choice = static_cast<std::uint8_t>(byte(random));
        ChoiceSource source(choices.data(), choices.size());
        const std::string differences = checkDedupAgainstRule(source, dir.path().string());
        ASSERT_EQ(differences, "") << "table " << table;
    }
}

TEST(DedupDifferential, RandomTablesKeepWhatTheRuleKeeps)
{
    checkRandomTables(20261216, 400);
}

// The same with every key hashed alike, so that only the exact comparison of keys tells groups
// apart, and with the grouping's memory bound so low that it splits its work into parts.
TEST(DedupDifferential, KeysThatShareAHashKeepWhatTheRuleKeeps)
{
    const dedup::ScopedKeyHash shared([](std::string_view key) -> std::uint64_t { return key.size() % 2; });
    const std::size_t bound = std::exchange(dedup::HashedGrouping::passMemoryBound(), 1);
    checkRandomTables(20261218, 200);
    dedup::HashedGrouping::passMemoryBound() = bound;
}

} // namespace
} // namespace rowsifter::test
