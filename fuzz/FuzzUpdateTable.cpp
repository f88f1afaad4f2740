// The update-table finder of grid edits: any statement text, never a crash.
#include "db/dataset/EditTarget.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    (void)rowsifter::db::updateTableOf(std::string(reinterpret_cast<const char *>(data), size));
    return 0;
}
