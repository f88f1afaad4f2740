#include "CliDatabase.h"

#include "db/engine/ConnectionParams.h"
#include "db/engine/DatabaseError.h"
#include "db/engine/DatabaseFile.h"

namespace rowsifter::cli {

CliDatabase::CliDatabase(const std::string &path)
{
    if (!db::isExistingFile(path))
        throw db::DatabaseError(0, "no such database file: " + path);
    // OpenMode=ReadWrite: a file that vanished after the test above is not created either.
    connection.Open("OpenMode=ReadWrite; " + db::connectionStringFor(path));
}

std::string outputText(const db::Value &value)
{
    if (const auto *blob = std::get_if<db::Blob>(&value))
        return db::blobLiteral(*blob);
    return db::toText(value);
}

} // namespace rowsifter::cli
