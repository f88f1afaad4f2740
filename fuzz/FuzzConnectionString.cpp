// The connection-string parser: any text parses; the program's own string gives back its path
// exactly, whatever the path holds.
#include "db/engine/ConnectionParams.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using rowsifter::db::ConnectionParams;
    const std::string text(reinterpret_cast<const char *>(data), size);
    (void)ConnectionParams::parse(text);
    if (ConnectionParams::parse(rowsifter::db::connectionStringFor(text)).value("Database") != text)
        std::abort();
    return 0;
}
