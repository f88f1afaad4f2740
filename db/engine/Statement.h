#pragma once

#include "Value.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_value;

namespace rowsifter::db {

class Database;

enum class StorageClass { Null, Integer, Real, Text, Blob };

// One value of the current row as the engine holds it, read without a copy: the bytes of a text
// (UTF-8) or a blob stay valid until the statement steps, resets or reads the column otherwise.
struct ColumnView {
    StorageClass type = StorageClass::Null;
    std::int64_t integer = 0;
    double real = 0;
    std::string_view bytes;
};

// Where a result column comes from, as the engine reports it. Empty strings for an expression.
struct ColumnOrigin {
    std::string declaredType;
    std::string table;
    std::string column;
    std::string database;
};

// One prepared statement of the engine, owned for its whole life: prepared on construction,
// finalised on destruction. Every call checks the engine's result code and throws
// DatabaseError with the engine's code and message. This class and the few engine wrappers
// beside it are the only code that calls the engine.
//
// Not thread-safe; used by the one thread that uses its connection at that moment.
class Statement {
public:
    // Prepares the first statement of `sql` (opening the database on demand); the program's own
    // statements hold one each. Throws on an error of the text and when it holds no statement.
    Statement(Database &database, std::string_view sql);
    Statement(Statement &&other) noexcept;
    Statement &operator=(Statement &&other) noexcept;
    ~Statement();

    // Prepares the statements of `text` one after another, each when the one before it has been
    // visited, and hands each to `visit`, which may run it or take it over (by moving it).
    // Parts that hold only blanks or comments are passed over. Stops when `visit` returns false
    // or the text ends, and returns where the text not read begins (its size at the end). A
    // statement that cannot be prepared throws as it comes, so the statements before it have
    // run and those after it have not.
    static std::size_t forEachIn(Database &database, std::string_view text,
                                 const std::function<bool(Statement &)> &visit);

    // Parameters are numbered from 1. A value is bound with its own storage class; text is
    // never bound as NULL, even when it is empty.
    void bind(int index, const Value &value);
    void bindInteger(int index, std::int64_t value);
    void bindText(int index, std::string_view text);
    // Binds the bytes as a blob; an empty one is a blob of no bytes, never NULL.
    void bindBlob(int index, std::string_view bytes);
    // Binds a copy of a value that the engine handed out (a column of another statement, a
    // changing row's value) exactly as it is: storage class, bytes and all.
    void bindEngineValue(int index, const sqlite3_value *value);
    // The current row's value of `column`, bound to `index` of `target` exactly as it is.
    void bindColumnTo(Statement &target, int index, int column) const;

    // One step: true when a row is ready to be read, false when the statement has run to its end.
    bool step();
    // Whether a statement is stepping on this thread now: a statement prepared meanwhile is one
    // that the engine runs for the stepping one (VACUUM's own), never one of the program's.
    static bool steppingOnThisThread() noexcept;
    // Steps to the end, discarding any rows.
    void run();
    // Back to the start, to run again; the bound values stay.
    void reset();

    int columnCount() const;
    std::string columnName(int column) const;
    ColumnOrigin columnOrigin(int column) const;
    // The current row's values.
    StorageClass columnType(int column) const;
    Value column(int column) const;
    std::int64_t columnInteger(int column) const;
    // The current row's value of `column` without a copy; see ColumnView for how long it lasts.
    ColumnView columnView(int column) const;

    // True when running the statement cannot change the database.
    bool readOnly() const;
    // The statement's own text.
    std::string sql() const;

private:
    struct Finalizer {
        void operator()(sqlite3_stmt *statement) const noexcept;
    };

    Statement(sqlite3 *db, sqlite3_stmt *statement) noexcept;
    static Statement prepareFirst(sqlite3 *db, std::string_view sql);
    static std::size_t prepareEach(sqlite3 *db, std::string_view text, const std::function<bool(Statement &)> &visit);
    [[noreturn]] void fail(int resultCode) const;
    void check(int resultCode) const;

    sqlite3 *m_db = nullptr;
    std::unique_ptr<sqlite3_stmt, Finalizer> m_statement;
    bool m_stepFailed = false;
};

} // namespace rowsifter::db
