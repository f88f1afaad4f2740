/*
 * Bridges SQLite's C callbacks to an AggregateFunction object. Registration hands the object's
 * address to the engine; the two trampolines take it back from the context, wrap the context in an
 * AggregateCall for that one call, and turn an exception into the statement's error. Group state
 * lives in engine memory obtained through groupMemory.
 */
#include "ScopedAggregate.h"

#include "EngineCodes.h"
#include "Invariant.h"
#include "Database.h"

#include <sqlite3.h>

#include <exception>
#include <new>

namespace rowsifter::db {

namespace {

constexpr int kFlags = SQLITE_UTF8 | SQLITE_DIRECTONLY;

// Exceptions must not cross the engine's C frames: each becomes the statement's error.
template <typename Call>
void guardedCall(sqlite3_context *context, Call call) noexcept
{
    try {
        call();
    } catch (const std::bad_alloc &) {
        sqlite3_result_error_nomem(context);
    } catch (const std::exception &error) {
        sqlite3_result_error(context, error.what(), -1);
    } catch (...) {
        sqlite3_result_error(context, "aggregate function failed", -1);
    }
}

void stepTrampoline(sqlite3_context *context, int, sqlite3_value **arguments)
{
    auto *function = static_cast<AggregateFunction *>(sqlite3_user_data(context));
    guardedCall(context, [&] {
        AggregateCall call(context, arguments);
        function->step(call);
    });
}

void finishTrampoline(sqlite3_context *context)
{
    auto *function = static_cast<AggregateFunction *>(sqlite3_user_data(context));
    // AggregateCall has no way to set a result, so the SQL value of the function is NULL, and what
    // it computes must leave through the AggregateFunction object.
    sqlite3_result_null(context);
    guardedCall(context, [&] {
        AggregateCall call(context, nullptr);
        function->finish(call);
    });
}

} // namespace

StorageClass AggregateCall::argumentType(int index) const
{
    return storageClassOf(sqlite3_value_type(m_arguments[index]));
}

std::int64_t AggregateCall::integerArgument(int index) const
{
    return sqlite3_value_int64(m_arguments[index]);
}

void *AggregateCall::groupMemory(std::size_t bytes)
{
    // Asking for zero bytes creates nothing, so null then means a group without state; for a
    // larger size null means that memory ran out.
    void *memory = sqlite3_aggregate_context(m_context, static_cast<int>(bytes));
    if (!memory && bytes > 0)
        throw std::bad_alloc();
    return memory;
}

ScopedAggregate::ScopedAggregate(Database &database, std::string name, int argumentCount,
                                 AggregateFunction &function)
    : m_database(database), m_db(database.handle({})), m_name(std::move(name)), m_argumentCount(argumentCount)
{
    // The engine refuses to drop a function while a statement runs; one left behind would call
    // `function` after it is gone.
    for (sqlite3_stmt *statement = sqlite3_next_stmt(m_db, nullptr); statement;
         statement = sqlite3_next_stmt(m_db, statement))
        ROWSIFTER_INVARIANT(!sqlite3_stmt_busy(statement), "no statement runs while an aggregate is registered");
    // `function` is already a reference to AggregateFunction, so the address stored as void * is
    // the one the trampolines cast back to, whatever the derived class.
    const int rc = sqlite3_create_function_v2(m_db, m_name.c_str(), m_argumentCount, kFlags, &function, nullptr,
                                              stepTrampoline, finishTrampoline, nullptr);
    if (rc != SQLITE_OK)
        throwEngineError(m_db, rc);
}

ScopedAggregate::~ScopedAggregate()
{
    // A connection closed meanwhile took the function with it, and its handle is gone.
    if (m_database.openHandle({}) != m_db)
        return;
    // Null callbacks drop the function. The name, argument count and encoding must equal those of
    // the registration, or the engine would not find the same function.
    sqlite3_create_function_v2(m_db, m_name.c_str(), m_argumentCount, kFlags, nullptr, nullptr, nullptr, nullptr,
                               nullptr);
}

} // namespace rowsifter::db
