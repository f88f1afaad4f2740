#pragma once

#include <cstdint>
#include <string>

namespace rowsifter::dedup {

// A count with its noun, for the commands' messages: "1 row", "3 rows".
inline std::string plural(std::int64_t count, const char *one, const char *many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

} // namespace rowsifter::dedup
