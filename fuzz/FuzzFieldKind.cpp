// The declared-type parser of the field kinds: any type text, with or without a first value.
#include "db/catalogue/FieldKind.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string type(reinterpret_cast<const char *>(data), size);
    const rowsifter::db::Value first = std::int64_t{1};
    const rowsifter::db::FieldKind kind = rowsifter::db::fieldKindOf("c", type, size % 2 ? &first : nullptr);
    (void)rowsifter::db::kindName(kind);
    return 0;
}
