#pragma once

#include <stdexcept>
#include <string>

namespace rowsifter::db {

// The one error type of the data layer. Carries the engine's result code and message, or
// code 0 and the layer's own message for refusals that happen before the engine is asked.
class DatabaseError : public std::runtime_error {
public:
    DatabaseError(int code, const std::string &message) : std::runtime_error(message), m_code(code) {}

    int code() const noexcept { return m_code; }
    // The engine's "interrupted": a command stopped from outside (Database::interrupt).
    bool interrupted() const noexcept { return (m_code & 0xff) == kInterruptCode; }

    static constexpr int kInterruptCode = 9; // SQLITE_INTERRUPT

private:
    int m_code;
};

} // namespace rowsifter::db
