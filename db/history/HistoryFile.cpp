#include "HistoryFile.h"

#include "db/engine/DatabaseError.h"
#include "db/engine/DatabaseFile.h"
#include "db/engine/Statement.h"
#include "db/engine/Transaction.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace rowsifter::db {

namespace {

// Marks a file as a history of this program ("RSHI"), and the layout of its tables.
constexpr std::int64_t kApplicationId = 0x52534849;
constexpr std::int64_t kFormat = 1;

// A few pages are enough to append rows: the record never takes much memory, whatever its size.
constexpr const char *kCachePages = "256";

constexpr const char *kKinds[] = {"deduplication", "edit", "insert", "delete"};

ActionKind kindFrom(const std::string &name)
{
    for (int i = 0; i < 4; ++i) {
        if (name == kKinds[i])
            return static_cast<ActionKind>(i);
    }
    throw DatabaseError(0, "unknown action in the history file: " + name);
}

// Takes the path atomically, so that a file that appears meanwhile is never overwritten; only
// its owner may read it, as it holds rows of the database.
void createEmptyFile(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int error = errno;
        if (error == EEXIST)
            throw DatabaseError(0, path + " already exists; a record of changes never overwrites a file");
        throw DatabaseError(0, "cannot create " + path + ": " + std::strerror(error));
    }
    ::close(fd);
}

ConnectionParams paramsFor(HistoryFile::Opening opening, const std::string &path)
{
    ConnectionParams params;
    if (opening == HistoryFile::Opening::Temporary) {
        params.set("Temporary", "True");
        params.set("JournalMode", "Memory");
    } else {
        params.set("Database", path);
        params.set("OpenMode", "ReadWrite");
    }
    params.set("CacheSize", kCachePages);
    return params;
}

} // namespace

std::string actionKindWord(ActionKind kind)
{
    return kKinds[static_cast<int>(kind)];
}

HistoryFile::HistoryFile(Opening opening, const std::string &path)
{
    if (opening == Opening::NewFile)
        createEmptyFile(path);
    m_store.setParams(paramsFor(opening, path));
    try {
        if (opening == Opening::ExistingFile)
            checkSchema();
        else
            createSchema();
    } catch (...) {
        m_store.close();
        if (opening == Opening::NewFile)
            ::unlink(path.c_str());
        throw;
    }
}

void HistoryFile::createSchema()
{
    m_store.execute("PRAGMA application_id = " + std::to_string(kApplicationId) + ";"
                    "PRAGMA user_version = " + std::to_string(kFormat) + ";"
                    "BEGIN;"
                    "CREATE TABLE action(id INTEGER PRIMARY KEY, kind TEXT NOT NULL, schema TEXT NOT NULL, "
                    "  name TEXT NOT NULL, deleted INTEGER NOT NULL, inserted INTEGER NOT NULL, "
                    "  updated INTEGER NOT NULL, others INTEGER NOT NULL);"
                    // One row for each table that an action changed, numbered from 1 in the action.
                    "CREATE TABLE touched(action INTEGER NOT NULL, no INTEGER NOT NULL, schema TEXT NOT NULL, "
                    "  name TEXT NOT NULL, without_rowid INTEGER NOT NULL, row_number TEXT NOT NULL, "
                    "  PRIMARY KEY (action, no));"
                    // Its columns as they were: `position` is where the rows table holds the column's
                    // values (o<position> before, n<position> after), -1 for none.
                    "CREATE TABLE touched_column(action INTEGER NOT NULL, no INTEGER NOT NULL, "
                    "  ord INTEGER NOT NULL, name TEXT NOT NULL, generated INTEGER NOT NULL, "
                    "  key INTEGER NOT NULL, collation TEXT NOT NULL, position INTEGER NOT NULL, "
                    "  PRIMARY KEY (action, no, ord));"
                    "COMMIT;");
}

void HistoryFile::checkSchema()
{
    const Value id = m_store.scalar("PRAGMA application_id");
    const Value format = m_store.scalar("PRAGMA user_version");
    if (id != Value{kApplicationId})
        throw DatabaseError(0, "not a record of changes made by this program");
    if (format != Value{kFormat})
        throw DatabaseError(0, "a record of changes in a format this program does not read (" + toText(format) + ")");
}

std::string HistoryFile::rowsTableName(std::int64_t action, std::int64_t table)
{
    return "e" + std::to_string(action) + "_" + std::to_string(table);
}

std::vector<ActionSummary> HistoryFile::listActions(const char *order)
{
    std::vector<ActionSummary> actions;
    Statement listed(m_store, std::string("SELECT id, kind, schema, name, deleted, inserted, updated, others "
                                          "FROM action ") + order);
    while (listed.step()) {
        actions.push_back({listed.columnInteger(0), kindFrom(toText(listed.column(1))), toText(listed.column(2)),
                           toText(listed.column(3)), listed.columnInteger(4), listed.columnInteger(5),
                           listed.columnInteger(6), listed.columnInteger(7)});
    }
    return actions;
}

std::vector<ActionSummary> HistoryFile::actions()
{
    return listActions("ORDER BY id");
}

std::optional<ActionSummary> HistoryFile::lastAction()
{
    std::vector<ActionSummary> last = listActions("ORDER BY id DESC LIMIT 1");
    if (last.empty())
        return std::nullopt;
    return last.front();
}

void HistoryFile::removeAction(std::int64_t id)
{
    Transaction transaction(m_store);
    std::vector<std::int64_t> tables;
    {
        Statement touched(m_store, "SELECT no FROM touched WHERE action = ?1");
        touched.bindInteger(1, id);
        while (touched.step())
            tables.push_back(touched.columnInteger(0));
    }
    for (const std::int64_t table : tables)
        m_store.execute("DROP TABLE IF EXISTS " + rowsTableName(id, table));
    for (const char *sql : {"DELETE FROM touched_column WHERE action = ?1", "DELETE FROM touched WHERE action = ?1",
                            "DELETE FROM action WHERE id = ?1"}) {
        Statement remove(m_store, sql);
        remove.bindInteger(1, id);
        remove.run();
    }
    transaction.commit();
}


} // namespace rowsifter::db
