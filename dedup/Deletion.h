#pragma once

#include "QuotedRule.h"

#include "db/dataset/TFDConnection.h"

#include <cstdint>
#include <string>

namespace rowsifter::dedup {

// The delete statement of de-duplication, made ready inside the caller's transaction, and what
// it leaves behind. The delete itself and the dry run share it, so they delete alike.
class Deletion {
public:
    // Finds how to name the rows of the rule's table and, for the fast path, lists the row
    // numbers to delete in a temporary table. Throws DatabaseError with the engine's message.
    Deletion(db::TFDConnection &connection, const QuotedRule &rule);

    // The one statement that deletes the duplicates.
    const std::string &statement() const { return m_statement; }
    // The rows that the statement goes through: those listed for the fast path, else 0 (the
    // general statement goes through the whole table).
    std::int64_t rowsListed() const { return m_rowsListed; }

    // Drops the temporary list, once the statement has run.
    void finish();

private:
    db::TFDConnection &m_connection;
    std::string m_statement;
    bool m_listed = false;
    std::int64_t m_rowsListed = 0;
};

} // namespace rowsifter::dedup
