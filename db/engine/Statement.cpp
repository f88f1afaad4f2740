/*
 * Wraps prepared statements: splits text into statements, binds values, steps through rows and
 * reads columns. Preparing from text goes through prepareEach, which gives each handle an owner at
 * once. Failing result codes end in throwEngineError, so callers see exceptions rather than codes.
 * A repeated run binds, steps until false and resets before binding again; column reads belong to
 * the row of the last step that returned true.
 */
#include "Statement.h"

#include "Database.h"
#include "DatabaseError.h"
#include "EngineCodes.h"

#include <sqlite3.h>

#include <limits>
#include <utility>

namespace rowsifter::db {

namespace {

// The engine returns null for absent text, and a std::string must not be built from null.
std::string textOrEmpty(const char *text) { return text ? text : ""; }

} // namespace

void Statement::Finalizer::operator()(sqlite3_stmt *statement) const noexcept
{
    // The result is ignored: sqlite3_finalize repeats the code of a failed last step and frees the
    // statement regardless.
    sqlite3_finalize(statement);
}

Statement::Statement(sqlite3 *db, sqlite3_stmt *statement) noexcept : m_db(db), m_statement(statement) {}

Statement::Statement(Database &database, std::string_view sql) : Statement(prepareFirst(database.handle({}), sql)) {}

Statement Statement::prepareFirst(sqlite3 *db, std::string_view sql)
{
    Statement first(db, nullptr);
    // Returning false stops after the first real statement, so the text behind it is not compiled.
    // Text of only blanks or comments never reaches the lambda and leaves `first` empty.
    prepareEach(db, sql, [&first](Statement &statement) {
        first = std::move(statement);
        return false;
    });
    if (!first.m_statement)
        throw DatabaseError(SQLITE_MISUSE, "no statement in: " + std::string(sql));
    return first;
}

Statement::Statement(Statement &&other) noexcept = default;
Statement &Statement::operator=(Statement &&other) noexcept = default;
Statement::~Statement() = default;

std::size_t Statement::forEachIn(Database &database, std::string_view text,
                                 const std::function<bool(Statement &)> &visit)
{
    return prepareEach(database.handle({}), text, visit);
}

// Compiles each statement only after the visit to the one before, so it can use a table which that
// visit created. Returns the offset behind the text consumed: in "SELECT 1; SELECT 2" the first
// statement takes 9 bytes, so a visit that returns false there gives 9, and a full pass gives 18.
std::size_t Statement::prepareEach(sqlite3 *db, std::string_view text, const std::function<bool(Statement &)> &visit)
{
    std::size_t offset = 0;
    while (offset < text.size()) {
        const std::string_view rest = text.substr(offset);
        // The engine takes the length as an int, and a longer text would not survive the cast
        // below.
        if (rest.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
            throw DatabaseError(SQLITE_TOOBIG, "statement text too long");
        sqlite3_stmt *raw = nullptr;
        const char *tail = nullptr;
        const int rc = sqlite3_prepare_v2(db, rest.data(), static_cast<int>(rest.size()), &raw, &tail);
        Statement statement(db, raw);
        if (rc != SQLITE_OK)
            throwEngineError(db, rc);
        const std::size_t consumed = tail ? static_cast<std::size_t>(tail - rest.data()) : rest.size();
        // Without progress the loop would compile the same text for ever.
        if (consumed == 0)
            break;
        offset += consumed;
        // A null handle without an error is a stretch of blanks or comments: its bytes count, but
        // it is not visited.
        if (raw && !visit(statement))
            break;
    }
    return offset;
}

void Statement::fail(int resultCode) const
{
    throwEngineError(m_db, resultCode);
}

void Statement::check(int resultCode) const
{
    if (resultCode != SQLITE_OK)
        fail(resultCode);
}

void Statement::bind(int index, const Value &value)
{
    struct Binder {
        Statement &self;
        int index;
        int operator()(std::monostate) const { return sqlite3_bind_null(self.m_statement.get(), index); }
        int operator()(std::int64_t integer) const { return sqlite3_bind_int64(self.m_statement.get(), index, integer); }
        int operator()(double real) const { return sqlite3_bind_double(self.m_statement.get(), index, real); }
        int operator()(const std::string &text) const
        {
            // bindText throws on failure itself, so success is the only code left to return.
            self.bindText(index, text);
            return SQLITE_OK;
        }
        int operator()(const Blob &blob) const
        {
            // A zero-length blob still needs a non-null pointer, or it would bind as NULL.
            static const unsigned char empty[1] = {};
            return sqlite3_bind_blob64(self.m_statement.get(), index, blob.bytes.empty() ? empty : blob.bytes.data(),
                                       blob.bytes.size(), SQLITE_TRANSIENT);
        }
    };
    check(std::visit(Binder{*this, index}, value));
}

void Statement::bindInteger(int index, std::int64_t value)
{
    check(sqlite3_bind_int64(m_statement.get(), index, value));
}

void Statement::bindText(int index, std::string_view text)
{
    // An empty view may hold a null pointer, which the engine would bind as NULL instead of an
    // empty text. SQLITE_TRANSIENT makes the engine copy the bytes, so `text` need not outlive the
    // call.
    static const char empty[] = "";
    check(sqlite3_bind_text64(m_statement.get(), index, text.empty() ? empty : text.data(), text.size(),
                              SQLITE_TRANSIENT, SQLITE_UTF8));
}

void Statement::bindBlob(int index, std::string_view bytes)
{
    static const char empty[1] = {};
    check(sqlite3_bind_blob64(m_statement.get(), index, bytes.empty() ? empty : bytes.data(), bytes.size(),
                              SQLITE_TRANSIENT));
}

void Statement::bindEngineValue(int index, const sqlite3_value *value)
{
    check(sqlite3_bind_value(m_statement.get(), index, value));
}

// Passes the engine's own value on without a detour through Value. `index` counts parameters from
// 1, `column` counts columns from 0.
void Statement::bindColumnTo(Statement &target, int index, int column) const
{
    target.bindEngineValue(index, sqlite3_column_value(m_statement.get(), column));
}

namespace {

// A count rather than a flag: a function that the engine calls may step another statement on the
// same thread, and the end of the inner step must not hide the outer one.
thread_local int t_stepping = 0;

} // namespace

bool Statement::steppingOnThisThread() noexcept
{
    return t_stepping > 0;
}

bool Statement::step()
{
    ++t_stepping;
    const int rc = sqlite3_step(m_statement.get());
    --t_stepping;
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    m_stepFailed = true;
    fail(rc);
}

// Any rows are discarded. The statement is not reset, so reset must come before the next bind.
void Statement::run()
{
    while (step()) {
    }
}

void Statement::reset()
{
    const int rc = sqlite3_reset(m_statement.get());
    // After a failed step the engine repeats that step's code here; step has thrown it already.
    const bool reported = std::exchange(m_stepFailed, false);
    if (rc != SQLITE_OK && !reported)
        fail(rc);
}

int Statement::columnCount() const
{
    return sqlite3_column_count(m_statement.get());
}

std::string Statement::columnName(int column) const
{
    return textOrEmpty(sqlite3_column_name(m_statement.get(), column));
}

// A result column that is an expression, such as a + 1, has no origin: the engine gives null for
// all four parts and the fields stay empty.
ColumnOrigin Statement::columnOrigin(int column) const
{
    sqlite3_stmt *s = m_statement.get();
    return {textOrEmpty(sqlite3_column_decltype(s, column)), textOrEmpty(sqlite3_column_table_name(s, column)),
            textOrEmpty(sqlite3_column_origin_name(s, column)), textOrEmpty(sqlite3_column_database_name(s, column))};
}

StorageClass Statement::columnType(int column) const
{
    return storageClassOf(sqlite3_column_type(m_statement.get(), column));
}

Value Statement::column(int column) const
{
    return valueFrom(sqlite3_column_value(m_statement.get(), column));
}

std::int64_t Statement::columnInteger(int column) const
{
    return sqlite3_column_int64(m_statement.get(), column);
}

ColumnView Statement::columnView(int column) const
{
    sqlite3_stmt *statement = m_statement.get();
    ColumnView view;
    // The type is read first, since it is undefined once a read has converted the value.
    view.type = storageClassOf(sqlite3_column_type(statement, column));
    switch (view.type) {
    case StorageClass::Integer:
        view.integer = sqlite3_column_int64(statement, column);
        break;
    case StorageClass::Real:
        view.real = sqlite3_column_double(statement, column);
        break;
    case StorageClass::Text: {
        // The text first, then its size: the size is then that of the UTF-8 form.
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
        view.bytes = {text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(statement, column))};
        break;
    }
    case StorageClass::Blob: {
        const auto *blob = static_cast<const char *>(sqlite3_column_blob(statement, column));
        // A zero-length blob comes back as a null pointer, which an empty literal with size 0
        // replaces.
        view.bytes = {blob ? blob : "", static_cast<std::size_t>(sqlite3_column_bytes(statement, column))};
        break;
    }
    case StorageClass::Null:
        break;
    }
    return view;
}

bool Statement::readOnly() const
{
    return sqlite3_stmt_readonly(m_statement.get()) != 0;
}

std::string Statement::sql() const
{
    return textOrEmpty(sqlite3_sql(m_statement.get()));
}

} // namespace rowsifter::db
