#pragma once

namespace rowsifter::db {

// Ends the program with a message on standard error. For invariants that guard the user's
// data (a connection used by two threads, a count that would belong to another statement):
// going on past a broken one could write wrong rows, so it is checked in every build type.
[[noreturn]] void invariantBroken(const char *what, const char *file, int line) noexcept;

} // namespace rowsifter::db

#define ROWSIFTER_INVARIANT(condition, what)                                                                 \
    ((condition) ? static_cast<void>(0) : ::rowsifter::db::invariantBroken(what, __FILE__, __LINE__))
