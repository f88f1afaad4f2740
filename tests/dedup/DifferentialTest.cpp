// The de-duplication, its dry run and its general statement against the rule computed
// directly, on random small tables from a fixed seed (fuzz/ runs the same check unbounded).
#include "support/DedupDifferential.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace rowsifter::test {
namespace {

TEST(DedupDifferential, RandomTablesKeepWhatTheRuleKeeps)
{
    TempDir dir;
    std::mt19937 random(20261216);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int table = 0; table < 400; ++table) {
        std::vector<std::uint8_t> choices(40);
        for (std::uint8_t &choice : choices)
            choice = static_cast<std::uint8_t>(byte(random));
        ChoiceSource source(choices.data(), choices.size());
        const std::string differences = checkDedupAgainstRule(source, dir.path().string());
        ASSERT_EQ(differences, "") << "table " << table;
    }
}

} // namespace
} // namespace rowsifter::test
