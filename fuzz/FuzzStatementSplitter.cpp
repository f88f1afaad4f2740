// The walk over the statements of a text: every statement is prepared, none is run, on an
// in-memory database, and the walk always ends.
#include "db/engine/DatabaseError.h"
#include "db/engine/Statement.h"
#include "db/dataset/TFDConnection.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static rowsifter::db::TFDConnection connection; // before any file: an in-memory database
    const std::string text(reinterpret_cast<const char *>(data), size);
    try {
        rowsifter::db::Statement::forEachIn(connection, text, [](rowsifter::db::Statement &statement) {
            (void)statement.columnCount();
            (void)statement.readOnly();
            return true;
        });
    } catch (const rowsifter::db::DatabaseError &) {
    }
    return 0;
}
