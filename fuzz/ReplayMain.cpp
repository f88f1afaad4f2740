// A fuzz target as a plain program, for builds without libFuzzer: runs every file given (or
// every file in a folder given) through the target, then, with --random N, N inputs made from a
// fixed seed, so that each run is the same. A target reports a fault by aborting.
//
//     fuzz_match_key [--random N] [FILE|FOLDER]...
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

namespace {

void runFile(const std::filesystem::path &file)
{
    std::ifstream in(file, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size());
}

} // namespace

int main(int argc, char **argv)
{
    long randomInputs = 0;
    std::size_t files = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--random" && i + 1 < argc) {
            randomInputs = std::strtol(argv[++i], nullptr, 10);
            continue;
        }
        if (std::filesystem::is_directory(argument)) {
            for (const auto &entry : std::filesystem::directory_iterator(argument)) {
                runFile(entry.path());
                ++files;
            }
        } else {
            runFile(argument);
            ++files;
        }
    }
    std::mt19937 random(20261218);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> length(0, 256);
    for (long input = 0; input < randomInputs; ++input) {
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length(random)));
        for (std::uint8_t &each : bytes)
            each = static_cast<std::uint8_t>(byte(random));
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    }
    std::printf("%zu seed files and %ld random inputs passed\n", files, randomInputs);
    return 0;
}
