/*
 * Keeps parameters in a flat list searched from the front. Names match in any ASCII case, and
 * set() keeps the first spelling and place of a name while replacing its value. parse() stores
 * through set(), so the last of repeated names wins.
 */
#include "ConnectionParams.h"

#include "db/sql/AsciiCase.h"

namespace rowsifter::db {

std::optional<std::string> ConnectionParams::value(std::string_view name) const
{
    for (const auto &entry : m_entries) {
        if (equalsIgnoringAsciiCase(entry.name, name))
            return entry.value;
    }
    return std::nullopt;
}

void ConnectionParams::set(std::string_view name, std::string_view value)
{
    for (auto &entry : m_entries) {
        if (equalsIgnoringAsciiCase(entry.name, name)) {
            entry.value = value;
            return;
        }
    }
    m_entries.push_back({std::string(name), std::string(value)});
}

ConnectionParams ConnectionParams::parse(std::string_view connectionString)
{
    ConnectionParams params;
    std::string_view rest = connectionString;
    while (!trimAscii(rest).empty()) {
        const auto equals = rest.find('=');
        const auto semicolon = rest.find(';');
        // In "ReadOnly; CacheSize=5" the semicolon at 8 comes before the equals sign at 19, so
        // "ReadOnly" is skipped. Without a semicolon, npos is the largest position and the
        // comparison is false.
        if (equals == std::string_view::npos || semicolon < equals) {
            // An entry without a value names nothing; skip it.
            rest = semicolon == std::string_view::npos ? std::string_view{} : rest.substr(semicolon + 1);
            continue;
        }
        const std::string_view name = trimAscii(rest.substr(0, equals));
        rest = rest.substr(equals + 1);
        if (equalsIgnoringAsciiCase(name, "Database")) {
            // A blank can begin or end a file name here: the path stays exactly as written.
            params.set(name, rest);
            break;
        }
        const auto end = rest.find(';');
        params.set(name, trimAscii(rest.substr(0, end)));
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    }
    return params;
}

std::string connectionStringFor(std::string_view databasePath)
{
    // Database must come last, since parse() takes everything after its equals sign as the path.
    return "DriverID=SQLite; Database=" + std::string(databasePath);
}

} // namespace rowsifter::db
