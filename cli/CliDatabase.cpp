/*
 * Opens a command's database with settings chosen by how the command will use it, and keeps the
 * connection registered for interruption from before the opening until destruction. It also turns
 * single values into output text.
 */
#include "CliDatabase.h"

#include "Interruption.h"

#include "db/engine/ConnectionParams.h"
#include "db/engine/DatabaseError.h"
#include "db/engine/DatabaseFile.h"

#include <stdexcept>

namespace rowsifter::cli {

namespace {

// The parameters before the path; no OpenMode creates a file, so one that vanished after the
// test below is not made again, empty.
const char *openingParameters(Access access)
{
    switch (access) {
    case Access::Read:
        return "OpenMode=ReadOnly; LockingMode=Normal; JournalMode=Unchanged; CheckpointOnClose=False; ";
    case Access::RolledBack:
        return "OpenMode=ReadWrite; LockingMode=Normal; JournalMode=Unchanged; CacheSpill=False; "
               "CheckpointOnClose=False; ";
    case Access::Write:
        return "OpenMode=ReadWrite; ";
    }
    throw std::logic_error("unknown access");
}

} // namespace

CliDatabase::CliDatabase(const std::string &path, Access access)
{
    if (!db::isExistingFile(path))
        throw db::DatabaseError(0, "no such database file: " + path);
    // Registered before Open, so that a stop signal arriving during the opening can reach the
    // connection.
    followForInterrupts(&connection);
    try {
        connection.Open(openingParameters(access) + db::connectionStringFor(path));
    } catch (...) {
        // A constructor that throws gets no destructor call, so the pointer is cleared here,
        // before the connection member is destroyed.
        followForInterrupts(nullptr);
        throw;
    }
}

CliDatabase::~CliDatabase()
{
    // The destructor body runs before the members go, so the pointer is cleared while the
    // connection still exists.
    followForInterrupts(nullptr);
}

std::string outputText(const db::Value &value)
{
    if (const auto *blob = std::get_if<db::Blob>(&value))
        return db::blobLiteral(*blob);
    return db::toText(value);
}

} // namespace rowsifter::cli
