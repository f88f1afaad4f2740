#define SQLITE_ENABLE_PREUPDATE_HOOK
#include "ChangeWatch.h"

#include "Database.h"
#include "DatabaseError.h"
#include "EngineCodes.h"
#include "Invariant.h"

#include "db/sql/AsciiCase.h"

#include <sqlite3.h>

#include <cstring>

namespace rowsifter::db {

struct ChangeWatch::Hook {
    using Reader = int (*)(sqlite3 *, int, sqlite3_value **);

    static void changed(void *watch, sqlite3 *db, int op, const char *schema, const char *table,
                        sqlite3_int64 oldRowid, sqlite3_int64 newRowid) noexcept
    {
        auto &self = *static_cast<ChangeWatch *>(watch);
        if (std::strcmp(schema, self.m_schema.c_str()) != 0 || !equalsIgnoringAsciiCase(table, self.m_table)) {
            if (sqlite3_preupdate_depth(db) > 0)
                otherTableChanged(self, db, op, schema, table, oldRowid, newRowid);
            return;
        }
        try {
            WatchedChange change;
            change.depth = sqlite3_preupdate_depth(db);
            change.kind = op == SQLITE_INSERT   ? WatchedChange::Kind::Insert
                          : op == SQLITE_DELETE ? WatchedChange::Kind::Delete
                                                : WatchedChange::Kind::Update;
            if (change.kind != WatchedChange::Kind::Insert) {
                change.oldRowid = oldRowid;
                change.oldKey = keyValues(db, self.m_keyColumns, sqlite3_preupdate_old);
            }
            if (change.kind != WatchedChange::Kind::Delete) {
                change.newRowid = newRowid;
                change.newKey = keyValues(db, self.m_keyColumns, sqlite3_preupdate_new);
            }
            self.m_observe(change);
        } catch (...) {
            self.m_failed = true;
        }
    }

    // A row of another table by its table and row number; by all its values where the row
    // number says nothing (0, as for every row of a table WITHOUT ROWID, whose key is among them).
    static void otherTableChanged(ChangeWatch &self, sqlite3 *db, int op, const char *schema, const char *table,
                                  sqlite3_int64 oldRowid, sqlite3_int64 newRowid) noexcept
    {
        try {
            const auto identity = [&](sqlite3_int64 rowid, Reader read) {
                RowFates::Identity row{std::string(schema), std::string(table), std::int64_t{rowid}};
                if (rowid == 0) {
                    std::vector<int> columns(static_cast<std::size_t>(sqlite3_preupdate_count(db)));
                    for (std::size_t i = 0; i < columns.size(); ++i)
                        columns[i] = static_cast<int>(i);
                    for (Value &value : keyValues(db, columns, read))
                        row.push_back(std::move(value));
                }
                return row;
            };
            if (op == SQLITE_INSERT)
                self.m_otherRows.inserted(identity(newRowid, sqlite3_preupdate_new));
            else if (op == SQLITE_DELETE)
                self.m_otherRows.deleted(identity(oldRowid, sqlite3_preupdate_old));
            else
                self.m_otherRows.updated(identity(oldRowid, sqlite3_preupdate_old),
                                         identity(newRowid, sqlite3_preupdate_new));
        } catch (...) {
            self.m_failed = true;
        }
    }

    static std::vector<Value> keyValues(sqlite3 *db, const std::vector<int> &columns, Reader read)
    {
        std::vector<Value> values;
        values.reserve(columns.size());
        for (const int column : columns) {
            sqlite3_value *value = nullptr;
            if (const int rc = read(db, column, &value); rc != SQLITE_OK || !value)
                throw DatabaseError(rc, "cannot read a key value of the changed row");
            values.push_back(valueFrom(value));
        }
        return values;
    }
};

ChangeWatch::ChangeWatch(Database &database, std::string schema, std::string table, std::vector<int> keyColumns,
                         std::function<void(const WatchedChange &)> observe)
    : m_database(database), m_db(database.handle({})), m_schema(std::move(schema)), m_table(std::move(table)),
      m_keyColumns(std::move(keyColumns)), m_observe(std::move(observe))
{
    void *previous = sqlite3_preupdate_hook(m_db, &Hook::changed, this);
    ROWSIFTER_INVARIANT(previous == nullptr, "one change watch at a time on a connection");
}

ChangeWatch::~ChangeWatch()
{
    // A database closed meanwhile took the hook with its handle.
    if (m_database.openHandle({}) == m_db)
        sqlite3_preupdate_hook(m_db, nullptr, nullptr);
}

void ChangeWatch::check() const
{
    if (m_failed)
        throw DatabaseError(SQLITE_NOMEM, "the rows that the statement changed could not all be recorded");
}

} // namespace rowsifter::db
