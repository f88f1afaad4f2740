#pragma once

#include "Statement.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

struct sqlite3;
struct sqlite3_context;
struct sqlite3_value;

namespace rowsifter::db {

class Database;

// One call of an aggregate function: the arguments of one row, or the end of a group.
class AggregateCall {
public:
    AggregateCall(sqlite3_context *context, sqlite3_value **arguments) noexcept
        : m_context(context), m_arguments(arguments)
    {
    }

    StorageClass argumentType(int index) const;
    std::int64_t integerArgument(int index) const;

    // The group's own state, in memory that the engine zeroes before the group's first row and
    // frees after its end. T must be usable when all its bytes are zero. Throws std::bad_alloc
    // when the engine has no memory left.
    template <typename T>
    T &groupState()
    {
        static_assert(std::is_trivially_copyable_v<T>, "the engine zeroes and frees the state as raw bytes");
        return *static_cast<T *>(groupMemory(sizeof(T)));
    }
    // At the end of a group: its state, or null when the group had no row that asked for one.
    template <typename T>
    T *existingGroupState()
    {
        return static_cast<T *>(groupMemory(0));
    }

private:
    void *groupMemory(std::size_t bytes);

    sqlite3_context *m_context;
    sqlite3_value **m_arguments;
};

// The work of an aggregate function. An exception escaping `step` or `finish` makes the running
// statement fail with its message (std::bad_alloc as the engine's out-of-memory error). The
// engine calls `finish` once for every group, also when the statement stops early.
class AggregateFunction {
public:
    virtual void step(AggregateCall &call) = 0;
    virtual void finish(AggregateCall &call) = 0;

protected:
    ~AggregateFunction() = default;
};

// Registers `function` as the aggregate `name` of `argumentCount` arguments on the connection for
// the lifetime of this object. It can be called from statements only, never from the schema
// (a trigger or view of the file cannot reach it). No statement may be running when it is
// registered (checked; the program stops otherwise), so that it can always be dropped again.
// The connection must stay open meanwhile; `function` must outlive this object.
class ScopedAggregate {
public:
    ScopedAggregate(Database &database, std::string name, int argumentCount, AggregateFunction &function);
    ~ScopedAggregate();
    ScopedAggregate(const ScopedAggregate &) = delete;
    ScopedAggregate &operator=(const ScopedAggregate &) = delete;

private:
    Database &m_database;
    sqlite3 *m_db;
    std::string m_name;
    int m_argumentCount;
};

} // namespace rowsifter::db
