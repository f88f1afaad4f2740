#pragma once

#include <cstdint>

namespace rowsifter::dedup {

// A 32-bit millisecond counter that wraps about every 49.7 days, like the system tick counter
// the durations on the status line are read from.
std::uint32_t GetTickCount();

// Later minus earlier reading in 32-bit arithmetic, read as signed: right across a wrap.
constexpr std::int32_t elapsedMs(std::uint32_t earlier, std::uint32_t later)
{
    return static_cast<std::int32_t>(later - earlier);
}

} // namespace rowsifter::dedup
