// The undo against the tables read back by SQL, on random schemas and actions from a fixed seed
// (fuzz/ runs the same check unbounded).
#include "support/TempDir.h"
#include "support/UndoDifferential.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace rowsifter::test {
namespace {

TEST(UndoDifferential, EveryActionTakenBackLeavesEveryTableAsItRead)
{
    TempDir dir;
    std::mt19937 random(20261218);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int schema = 0; schema < 300; ++schema) {
        std::vector<std::uint8_t> choices(120);
        for (std::uint8_t &choice : choices)
            choice = static_cast<std::uint8_t>(byte(random));
        ChoiceSource source(choices.data(), choices.size());
        const std::string differences = checkUndoAgainstTables(source, dir.path().string());
        ASSERT_EQ(differences, "") << "schema " << schema;
    }
}

} // namespace
} // namespace rowsifter::test
