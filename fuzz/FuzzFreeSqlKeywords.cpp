// The free-SQL keyword rule against its plain statement: ASCII capitals folded, then a search.
#include "dedup/FreeSQL.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    std::string text(reinterpret_cast<const char *>(data), size);
    const bool executed = rowsifter::dedup::UsesExecSQL(text);
    for (char &c : text)
        c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    bool expected = false;
    for (const char *word : {"delete", "create", "update", "insert"})
        expected = expected || text.find(word) != std::string::npos;
    if (executed != expected)
        std::abort();
    return 0;
}
