// The engine's pre-update hook, shared by every listener of a database.
#define SQLITE_ENABLE_PREUPDATE_HOOK
#include "RowChangeListener.h"

#include "Database.h"
#include "DatabaseError.h"
#include "EngineCodes.h"
#include "Statement.h"

#include <sqlite3.h>

#include <algorithm>
#include <memory>

namespace rowsifter::db {

struct RowChangeHook {
    static void changed(void *opaque, sqlite3 *db, int op, const char *schema, const char *table,
                        sqlite3_int64 oldRowid, sqlite3_int64 newRowid) noexcept
    {
        auto &database = *static_cast<Database *>(opaque);
        const ChangingRow::Kind kind = op == SQLITE_INSERT   ? ChangingRow::Kind::Insert
                                       : op == SQLITE_DELETE ? ChangingRow::Kind::Delete
                                                             : ChangingRow::Kind::Update;
        const ChangingRow row(db, kind, schema, table, oldRowid, newRowid);
        // A listener may leave while others are told: go by a copy.
        const std::vector<RowChangeListener *> listeners = database.m_rowChangeListeners;
        for (RowChangeListener *listener : listeners)
            listener->rowChanging(row);
    }

    static void install(Database &database, sqlite3 *db) noexcept
    {
        sqlite3_preupdate_hook(db, database.m_rowChangeListeners.empty() ? nullptr : &changed,
                               database.m_rowChangeListeners.empty() ? nullptr : &database);
    }
};

namespace {

using Reader = int (*)(sqlite3 *, int, sqlite3_value **);

sqlite3_value *read(sqlite3 *db, Reader reader, int position)
{
    sqlite3_value *value = nullptr;
    if (const int rc = reader(db, position, &value); rc != SQLITE_OK || !value)
        throw DatabaseError(rc == SQLITE_OK ? SQLITE_ERROR : rc, "cannot read a value of the changed row");
    return value;
}

} // namespace

int ChangingRow::depth() const
{
    return sqlite3_preupdate_depth(m_db);
}

std::vector<Value> ChangingRow::readableValues(bool after) const
{
    const Reader reader = after ? sqlite3_preupdate_new : sqlite3_preupdate_old;
    std::vector<Value> values;
    const int count = sqlite3_preupdate_count(m_db);
    for (int position = 0; position < count; ++position) {
        sqlite3_value *value = nullptr;
        const int rc = reader(m_db, position, &value);
        if (rc == SQLITE_RANGE)
            continue; // a virtual generated column
        if (rc != SQLITE_OK || !value)
            throw DatabaseError(rc == SQLITE_OK ? SQLITE_ERROR : rc, "cannot read a value of the changed row");
        values.push_back(valueFrom(value));
    }
    return values;
}

Value ChangingRow::oldValue(int position) const
{
    return valueFrom(read(m_db, sqlite3_preupdate_old, position));
}

Value ChangingRow::newValue(int position) const
{
    return valueFrom(read(m_db, sqlite3_preupdate_new, position));
}

void Database::addRowChangeListener(RowChangeListener &listener)
{
    open();
    m_rowChangeListeners.push_back(&listener);
    RowChangeHook::install(*this, m_handle.get());
}

void Database::removeRowChangeListener(RowChangeListener &listener) noexcept
{
    m_rowChangeListeners.erase(std::remove(m_rowChangeListeners.begin(), m_rowChangeListeners.end(), &listener),
                               m_rowChangeListeners.end());
    if (m_handle)
        RowChangeHook::install(*this, m_handle.get());
}

void Database::installRowChangeHook() noexcept
{
    RowChangeHook::install(*this, m_handle.get());
}

namespace {

// Deletes a row of a table with row numbers whose virtual generated column stands before a
// stored one, and sees where the engine reports the stored column's value.
bool askEngineWhetherPositionsAreColumns()
{
    sqlite3 *raw = nullptr;
    const int rc = sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    const std::unique_ptr<sqlite3, ConnectionCloser> db{raw};
    if (rc != SQLITE_OK)
        throwEngineError(raw, rc);
    if (const int made = sqlite3_exec(raw,
                                      "CREATE TABLE probe(a, v AS (a + 1) VIRTUAL, b);"
                                      "INSERT INTO probe(a, b) VALUES (1, 7);",
                                      nullptr, nullptr, nullptr);
        made != SQLITE_OK)
        throwEngineError(raw, made);
    struct Seen {
        bool columns = false;
    } seen;
    sqlite3_preupdate_hook(
        raw,
        [](void *opaque, sqlite3 *db, int, const char *, const char *, sqlite3_int64, sqlite3_int64) {
            sqlite3_value *value = nullptr;
            // Stored positions put b at 1; column positions put v there, computed as 2 or not given.
            static_cast<Seen *>(opaque)->columns =
                !(sqlite3_preupdate_old(db, 1, &value) == SQLITE_OK && value && sqlite3_value_int(value) == 7);
        },
        &seen);
    if (const int deleted = sqlite3_exec(raw, "DELETE FROM probe", nullptr, nullptr, nullptr); deleted != SQLITE_OK)
        throwEngineError(raw, deleted);
    return seen.columns;
}

} // namespace

std::vector<int> preUpdatePositions(const std::vector<bool> &virtualGenerated, bool withoutRowid)
{
    static const bool byColumn = askEngineWhetherPositionsAreColumns();
    std::vector<int> positions;
    positions.reserve(virtualGenerated.size());
    int stored = 0;
    for (std::size_t i = 0; i < virtualGenerated.size(); ++i) {
        if (byColumn || withoutRowid)
            positions.push_back(virtualGenerated[i] ? -1 : static_cast<int>(i));
        else
            positions.push_back(virtualGenerated[i] ? -1 : stored++);
    }
    return positions;
}

} // namespace rowsifter::db
