#pragma once

#include <array>
#include <cstddef>
#include <vector>

namespace rowsifter::test {

// A file-system layer for the engine that passes every call on to the default one and can fail
// a chosen call, as SQLite's own I/O-error tests do. While an instance lives it is the
// engine's default, so every connection opened meanwhile goes through it. One at a time.
class FaultyVfs {
public:
    // Delete is the removal of a file, a rollback journal's end being a commit's last step.
    enum class Operation { Read, Write, Sync, Truncate, Delete };
    static constexpr std::size_t kOperations = 5;

    FaultyVfs();
    ~FaultyVfs();
    FaultyVfs(const FaultyVfs &) = delete;
    FaultyVfs &operator=(const FaultyVfs &) = delete;

    // Fails the `n`th call of `operation` from now on (1: the next one), once, with the engine's
    // I/O error for that operation. Counting is over every file: databases and journals.
    void failNth(Operation operation, int n);
    // Fails every call of `operation` from now on, until cleared.
    void failAll(Operation operation);
    void clear();

    // Calls of `operation` since this instance was made.
    int calls(Operation operation) const;
    // The open flags (SQLITE_OPEN_READONLY, SQLITE_OPEN_READWRITE, ...) with which the engine
    // opened each main database file since this instance was made, in order.
    std::vector<int> mainDatabaseOpens() const;
};

} // namespace rowsifter::test
