#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rowsifter::db {

struct ConnectionParam {
    std::string name;
    std::string value;
    bool operator==(const ConnectionParam &) const = default;
};

// The connection's parameter list: entries in the order in which they were set.
class ConnectionParams {
public:
    const std::vector<ConnectionParam> &entries() const { return m_entries; }
    bool empty() const { return m_entries.empty(); }

    // The value of the first entry of that name (letter case ignored), if any.
    std::optional<std::string> value(std::string_view name) const;

    // Replaces the value of an existing entry, or appends a new one.
    void set(std::string_view name, std::string_view value);
    void clear() { m_entries.clear(); }

    // Parses "Key=Value; Key=Value". The value of Database is everything after its equals sign,
    // exactly: a semicolon, quote, brace or blank in a path stays part of it. Other values are
    // trimmed of blanks.
    static ConnectionParams parse(std::string_view connectionString);

private:
    std::vector<ConnectionParam> m_entries;
};

// The one connection string the program builds: "DriverID=SQLite; Database=" and the path.
std::string connectionStringFor(std::string_view databasePath);

} // namespace rowsifter::db
