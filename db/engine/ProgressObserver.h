#pragma once

#include <cstdint>
#include <string>

namespace rowsifter::db {

// How far a long command has come: its phase, the rows it has gone through in that phase, and
// how many it will (0 when that is not known).
struct ProgressState {
    std::string phase;
    std::int64_t done = 0;
    std::int64_t total = 0;
    // For a text of several statements run one after another: the one running now (from 1) and
    // how many the text holds; both 0 for a command of one statement.
    std::int64_t statement = 0;
    std::int64_t statements = 0;
};

// Told of a command's progress while it runs, on the thread that runs it: at the start of each
// phase, and every few thousand steps of the engine within it. Must be quick and must not use
// the connection.
class ProgressObserver {
public:
    virtual void progressed(const ProgressState &state) = 0;

protected:
    ~ProgressObserver() = default;
};

} // namespace rowsifter::db
