#pragma once

#include "MatchKey.h"

#include <string>

struct sqlite3;

namespace rowsifter::db {

// SQL text that compares `expression` by `mode`: the expression itself under Exact, else the
// key function of the mode applied to it. Its result has no collation and no affinity: keys
// are compared byte by byte, and values that are not text keep their storage class.
std::string matchKeyExpression(MatchMode mode, const std::string &expression);

// The SQL functions that give a value's key, one per mode other than Exact, each of one
// argument: a text gives its key (MatchKey.h), any other value, NULL included, itself. They are
// deterministic and innocuous, so the engine may compute a key once for several uses in a
// statement. One maker serves both, so a connection's keys reuse its buffers; the connection
// is used by one thread at a time, and so are they.
class MatchKeyFunctions {
public:
    MatchKeyFunctions() = default;
    MatchKeyFunctions(const MatchKeyFunctions &) = delete;
    MatchKeyFunctions &operator=(const MatchKeyFunctions &) = delete;

    // Registers the functions on `db`, which must be closed before this object goes. Returns the
    // engine's result code: SQLITE_OK, or the first failure, whose message the handle holds.
    int registerOn(sqlite3 *db);

    struct Function {
        MatchKeyMaker *maker;
        MatchMode mode;
    };

private:
    MatchKeyMaker m_maker;
    Function m_normalized{&m_maker, MatchMode::Normalized};
    Function m_fingerprint{&m_maker, MatchMode::Fingerprint};
};

} // namespace rowsifter::db
