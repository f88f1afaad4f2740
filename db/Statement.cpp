/*
 * Wraps the engine's C calls for preparing, stepping, binding and reading, and turns their
 * failures into exceptions. Scripts are run by executeAll, which walks the text with prepareAt,
 * one statement at a time; prepareSingle uses the same function for one statement. Values cross
 * the border in columnValue and bindValue, which keep empty text and empty blobs distinct from
 * null.
 */
#include "Statement.h"

#include "DatabaseError.h"

#include <cctype>
#include <limits>

namespace rowsifter::db {

void throwEngineError(sqlite3 *db, int resultCode)
{
    const char *message = db ? sqlite3_errmsg(db) : sqlite3_errstr(resultCode);
    throw DatabaseError(resultCode, message ? message : sqlite3_errstr(resultCode));
}

PreparedStatement prepareAt(sqlite3 *db, std::string_view sql, std::size_t offset)
{
    const std::string_view rest = sql.substr(offset);
    // The engine takes the length as an int, so a longer text has to be refused before the cast.
    if (rest.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        throw DatabaseError(SQLITE_TOOBIG, "statement text too long");
    sqlite3_stmt *raw = nullptr;
    const char *tail = nullptr;
    const int rc = sqlite3_prepare_v2(db, rest.data(), static_cast<int>(rest.size()), &raw, &tail);
    PreparedStatement prepared{StatementHandle{raw}, sql.size()};
    if (rc != SQLITE_OK)
        throwEngineError(db, rc);
    // The tail points just past the statement that was compiled. For "SELECT 1; SELECT 2" from
    // offset 0 it lies 9 characters in, so `next` is 9, counted from the start of the whole text.
    if (tail)
        prepared.next = offset + static_cast<std::size_t>(tail - rest.data());
    return prepared;
}

StatementHandle prepareSingle(sqlite3 *db, std::string_view sql)
{
    PreparedStatement prepared = prepareAt(db, sql, 0);
    // Blank text or a lone comment compiles without an error but yields no statement. Text after
    // the first statement is not looked at.
    if (!prepared.statement)
        throw DatabaseError(SQLITE_MISUSE, "empty statement");
    return std::move(prepared.statement);
}

bool stepRow(sqlite3 *db, sqlite3_stmt *statement)
{
    const int rc = sqlite3_step(statement);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    throwEngineError(db, rc);
}

void runToCompletion(sqlite3 *db, sqlite3_stmt *statement)
{
    while (stepRow(db, statement)) {
    }
}

void executeAll(sqlite3 *db, std::string_view sql)
{
    std::size_t offset = 0;
    while (offset < sql.size()) {
        // Each statement is prepared only after the ones before it have run, so an INSERT can use
        // a table that the same script has just created. If one fails, the exception leaves the
        // rest unrun.
        PreparedStatement prepared = prepareAt(db, sql, offset);
        // Stops a loop that would make no progress.
        if (prepared.next <= offset)
            break;
        offset = prepared.next;
        if (prepared.statement)
            runToCompletion(db, prepared.statement.get());
    }
}

Value columnValue(sqlite3_stmt *statement, int column)
{
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
        return static_cast<std::int64_t>(sqlite3_column_int64(statement, column));
    case SQLITE_FLOAT:
        return sqlite3_column_double(statement, column);
    case SQLITE_TEXT: {
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
        // The text is fetched before its size, since the fetch may convert the value and the size
        // must be that of the converted form. Giving the length keeps zero bytes inside the text.
        return std::string(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
    }
    case SQLITE_BLOB: {
        const auto *bytes = static_cast<const unsigned char *>(sqlite3_column_blob(statement, column));
        const auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement, column));
        // The engine returns a null pointer for a blob of length zero, which must still become an
        // empty Blob.
        return Blob{bytes ? std::vector<unsigned char>(bytes, bytes + size) : std::vector<unsigned char>{}};
    }
    default:
        return std::monostate{};
    }
}

void bindText(sqlite3 *db, sqlite3_stmt *statement, int index, std::string_view text)
{
    // A null data pointer, which an empty view may have, would bind NULL instead of an empty text.
    // SQLITE_TRANSIENT makes the engine copy the bytes, so the caller's text may go away after the
    // call.
    static const char empty[] = "";
    const int rc = sqlite3_bind_text64(statement, index, text.empty() ? empty : text.data(), text.size(),
                                       SQLITE_TRANSIENT, SQLITE_UTF8);
    if (rc != SQLITE_OK)
        throwEngineError(db, rc);
}

void bindValue(sqlite3 *db, sqlite3_stmt *statement, int index, const Value &value)
{
    int rc = SQLITE_OK;
    if (const auto *integer = std::get_if<std::int64_t>(&value)) {
        rc = sqlite3_bind_int64(statement, index, *integer);
    } else if (const auto *real = std::get_if<double>(&value)) {
        rc = sqlite3_bind_double(statement, index, *real);
    } else if (const auto *text = std::get_if<std::string>(&value)) {
        // Reports its own errors, so `rc` stays SQLITE_OK on this path.
        bindText(db, statement, index, *text);
    } else if (const auto *blob = std::get_if<Blob>(&value)) {
        // As with text, a null pointer would turn an empty blob into NULL.
        static const unsigned char empty[1] = {};
        rc = sqlite3_bind_blob64(statement, index, blob->bytes.empty() ? empty : blob->bytes.data(),
                                 blob->bytes.size(), SQLITE_TRANSIENT);
    } else {
        rc = sqlite3_bind_null(statement, index);
    }
    if (rc != SQLITE_OK)
        throwEngineError(db, rc);
}

std::string leadingKeyword(std::string_view sql)
{
    std::size_t i = 0;
    while (i < sql.size()) {
        // The character functions are undefined for negative values, which a plain char can have
        // for non-ASCII bytes.
        const unsigned char c = static_cast<unsigned char>(sql[i]);
        if (std::isspace(c)) {
            ++i;
        } else if (sql.substr(i, 2) == "--") {
            const auto end = sql.find('\n', i);
            i = end == std::string_view::npos ? sql.size() : end + 1;
        } else if (sql.substr(i, 2) == "/*") {
            const auto end = sql.find("*/", i + 2);
            i = end == std::string_view::npos ? sql.size() : end + 2;
        } else {
            break;
        }
    }
    std::string keyword;
    while (i < sql.size() && (std::isalpha(static_cast<unsigned char>(sql[i])) || sql[i] == '_')) {
        keyword += static_cast<char>(std::toupper(static_cast<unsigned char>(sql[i])));
        ++i;
    }
    return keyword;
}

} // namespace rowsifter::db
