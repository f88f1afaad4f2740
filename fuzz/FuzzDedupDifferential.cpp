// Random small tables through the de-duplication, its dry run and its general statement,
// checked against the rule computed directly (tests/support/DedupDifferential).
#include "support/DedupDifferential.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const std::string folder = [] {
        const std::string path =
            (std::filesystem::temp_directory_path() / ("rowsifter-fuzz-" + std::to_string(::getpid()))).string();
        std::filesystem::create_directories(path);
        return path;
    }();
    rowsifter::test::ChoiceSource choices(data, size);
    const std::string differences = rowsifter::test::checkDedupAgainstRule(choices, folder);
    if (!differences.empty()) {
        std::fprintf(stderr, "%s\n", differences.c_str());
        std::abort();
    }
    return 0;
}
