/*
 * Lets SQL compare texts by their match keys. Registration gives SQLite one callback for both
 * functions, with a maker and a mode as user data, and each call runs its text through that shared
 * maker. The expression builder uses the same names, so its keyed SQL needs a registered
 * connection.
 */
#include "MatchKeyFunction.h"

#include <sqlite3.h>

#include <exception>
#include <new>

namespace rowsifter::db {

namespace {

constexpr int kFlags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;

const char *functionName(MatchMode mode)
{
    switch (mode) {
    case MatchMode::Normalized:
        return "rowsifter_normalized_key";
    case MatchMode::Fingerprint:
        return "rowsifter_fingerprint_key";
    case MatchMode::Exact:
        break;
    }
    // Null makes matchKeyExpression return the bare expression.
    return nullptr;
}

void keyOf(sqlite3_context *context, int, sqlite3_value **arguments) noexcept
{
    sqlite3_value *value = arguments[0];
    // Tested before the text is read, since reading would turn the integer 1 into '1' and merge
    // the two.
    if (sqlite3_value_type(value) != SQLITE_TEXT) {
        sqlite3_result_value(context, value);
        return;
    }
    const auto *function = static_cast<const MatchKeyFunctions::Function *>(sqlite3_user_data(context));
    // The text before its length: asking for the length first could convert the value twice.
    const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(value));
    const int bytes = sqlite3_value_bytes(value);
    if (!text) {
        sqlite3_result_error_nomem(context);
        return;
    }
    try {
        const std::string_view key = function->maker->key(function->mode, {text, static_cast<std::size_t>(bytes)});
        // SQLite must copy here: the key may lie in the maker's buffer, which the next call
        // overwrites.
        sqlite3_result_text64(context, key.data(), key.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    } catch (const std::bad_alloc &) {
        sqlite3_result_error_nomem(context);
    } catch (const std::exception &error) {
        sqlite3_result_error(context, error.what(), -1);
    }
}

} // namespace

std::string matchKeyExpression(MatchMode mode, const std::string &expression)
{
    const char *name = functionName(mode);
    return name ? std::string(name) + "(" + expression + ")" : expression;
}

int MatchKeyFunctions::registerOn(sqlite3 *db)
{
    for (Function *function : {&m_normalized, &m_fingerprint}) {
        const int rc = sqlite3_create_function_v2(db, functionName(function->mode), 1, kFlags, function, keyOf,
                                                  nullptr, nullptr, nullptr);
        // A failure on the second function leaves the first registered.
        if (rc != SQLITE_OK)
            return rc;
    }
    return SQLITE_OK;
}

} // namespace rowsifter::db
