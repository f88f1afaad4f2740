/*
 * Reports a broken invariant and its place on standard error, then aborts the process.
 */
#include "Invariant.h"

#include <cstdio>
#include <cstdlib>

namespace rowsifter::db {

void invariantBroken(const char *what, const char *file, int line) noexcept
{
    std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, what);
    std::fflush(stderr);
    std::abort();
}

} // namespace rowsifter::db
