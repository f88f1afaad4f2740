// Random schemas and actions through the record and the undo, checked against the tables read
// back by SQL (tests/support/UndoDifferential).
#include "support/UndoDifferential.h"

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
            (std::filesystem::temp_directory_path() / ("rowsifter-fuzz-undo-" + std::to_string(::getpid()))).string();
        std::filesystem::create_directories(path);
        return path;
    }();
    rowsifter::test::ChoiceSource choices(data, size);
    const std::string differences = rowsifter::test::checkUndoAgainstTables(choices, folder);
    if (!differences.empty()) {
        std::fprintf(stderr, "%s\n", differences.c_str());
        std::abort();
    }
    return 0;
}
