// The display form of catalogue names: any bytes, never a crash; a name shown in marks is the
// name inside them.
#include "db/catalogue/Catalogue.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string name(reinterpret_cast<const char *>(data), size);
    const std::string shown = rowsifter::db::displayName(name);
    if (shown != name && shown.substr(1, shown.size() - 2) != name)
        std::abort();
    return 0;
}
