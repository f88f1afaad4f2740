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

// The engine holds one pre-update hook per connection, so a single callback serves the whole
// listener list, with the Database itself as the opaque pointer.
struct RowChangeHook {
    static void changed(void *opaque, sqlite3 *db, int op, const char *schema, const char *table,
                        sqlite3_int64 oldRowid, sqlite3_int64 newRowid) noexcept
    {
        auto &database = *static_cast<Database *>(opaque);
        const ChangingRow::Kind kind = op == SQLITE_INSERT   ? ChangingRow::Kind::Insert
                                       : op == SQLITE_DELETE ? ChangingRow::Kind::Delete
                                                             : ChangingRow::Kind::Update;
        // The row lives on this call's stack and its names point into the engine's strings, so a
        // listener must copy what it wants to keep.
        const ChangingRow row(db, kind, schema, table, oldRowid, newRowid);
        // A listener may leave while others are told: go by a copy.
        const std::vector<RowChangeListener *> listeners = database.m_rowChangeListeners;
        for (RowChangeListener *listener : listeners)
            listener->rowChanging(row);
    }

    static void install(Database &database, sqlite3 *db) noexcept
    {
        // Installing replaces the previous hook, so this can be repeated after each change of the
        // list; an empty list passes null, which removes the hook.
        sqlite3_preupdate_hook(db, database.m_rowChangeListeners.empty() ? nullptr : &changed,
                               database.m_rowChangeListeners.empty() ? nullptr : &database);
    }
};

namespace {

using Reader = int (*)(sqlite3 *, int, sqlite3_value **);

} // namespace

int ChangingRow::depth() const
{
    return sqlite3_preupdate_depth(m_db);
}

// Old values exist only for Update and Delete, new ones only for Insert and Update, so the caller
// must choose `after` by the row's kind. With three positions of which the middle one is out of
// range, the result holds positions 0 and 2; a `wanted` of 1 stops after position 0.
std::vector<Value> ChangingRow::readableValues(bool after, std::size_t wanted) const
{
    const Reader reader = after ? sqlite3_preupdate_new : sqlite3_preupdate_old;
    std::vector<Value> values;
    const int count = sqlite3_preupdate_count(m_db);
    for (int position = 0; position < count && values.size() < wanted; ++position) {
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

void Database::addRowChangeListener(RowChangeListener &listener)
{
    // Opened first, so that there is a handle to hook, and a failure to open leaves the listener
    // out of the list.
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

// The connection must be open here, since the handle is passed on untested.
void Database::installRowChangeHook() noexcept
{
    RowChangeHook::install(*this, m_handle.get());
}

} // namespace rowsifter::db
