/*
 * Writes the tables of a database as one text, so that two states can be compared as strings. It
 * lists the ordinary tables by name, reads each one whole over a read-only connection, encodes
 * every value with a letter for its storage class and sorts the encoded rows. The order in which
 * the engine happens to return rows therefore has no effect on the result.
 */
#include "Snapshot.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace rowsifter::test {

namespace {

// The leading letter keeps alike values of different classes apart: the integer 7 gives i7 and the
// text '7' gives t7.
std::string valueText(sqlite3_stmt *statement, int column)
{
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_NULL:
        return "n";
    case SQLITE_INTEGER:
        return "i" + std::to_string(sqlite3_column_int64(statement, column));
    case SQLITE_FLOAT: {
        const double real = sqlite3_column_double(statement, column);
        std::uint64_t bits = 0;
        // The bit pattern is written as a whole number, so nothing is rounded: 1.0 becomes
        // r4607182418800017408.
        std::memcpy(&bits, &real, sizeof bits);
        return "r" + std::to_string(bits);
    }
    case SQLITE_TEXT:
        // The byte count is passed along, so a text with a zero character inside is not cut short
        // there.
        return "t" + std::string(reinterpret_cast<const char *>(sqlite3_column_text(statement, column)),
                                 static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
    default: {
        const auto *bytes = static_cast<const unsigned char *>(sqlite3_column_blob(statement, column));
        std::string hex = "b";
        char digits[3];
        // An empty blob may come back as a null pointer, but then the loop does not run and the
        // result is just b; the bytes 00 ff give b00ff.
        for (int i = 0; i < sqlite3_column_bytes(statement, column); ++i) {
            std::snprintf(digits, sizeof digits, "%02x", bytes[i]);
            hex += digits;
        }
        return hex;
    }
    }
}

std::vector<std::vector<std::string>> rows(sqlite3 *db, const std::string &sql)
{
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
    std::vector<std::vector<std::string>> result;
    int rc = SQLITE_OK;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        std::vector<std::string> row;
        for (int i = 0; i < sqlite3_column_count(statement); ++i)
            row.push_back(valueText(statement, i));
        result.push_back(std::move(row));
    }
    // The outcome stays in rc, so the statement is released before a failed step is reported.
    sqlite3_finalize(statement);
    if (rc != SQLITE_DONE)
        throw std::runtime_error(sqlite3_errmsg(db));
    return result;
}

// Makes an SQL identifier of any table name by doubling the quotes inside it: a"b becomes "a""b".
std::string quoted(const std::string &name)
{
    std::string text = "\"";
    for (const char c : name)
        text += c == '"' ? "\"\"" : std::string(1, c);
    return text + "\"";
}

} // namespace

std::string snapshot(const std::string &path)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // A failed open usually still hands out a connection, which has to be closed too.
        sqlite3_close(db);
        throw std::runtime_error("cannot open " + path);
    }
    std::string text;
    try {
        // The escaped underscore matches only itself, so a table named sqliteX is still listed.
        // The type filter leaves out views and virtual tables.
        for (const auto &table : rows(db, "SELECT name, wr FROM pragma_table_list WHERE schema = 'main' AND type = "
                                          "'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY name")) {
            // Drops the letter t that valueText puts before a text.
            const std::string name = table[0].substr(1);
            // wr is 1 for a WITHOUT ROWID table, which has no _rowid_ to select; for the others it
            // is named, because the star does not bring it.
            const bool rowNumbers = table[1] == "i0";
            text += "table " + name + "\n";
            auto tableRows = rows(db, std::string("SELECT ") + (rowNumbers ? "_rowid_, " : "") + "* FROM " +
                                          quoted(name));
            std::sort(tableRows.begin(), tableRows.end());
            for (const auto &row : tableRows) {
                for (const std::string &value : row)
                    text += value + "|";
                text += "\n";
            }
        }
    } catch (...) {
        sqlite3_close(db);
        throw;
    }
    sqlite3_close(db);
    return text;
}

} // namespace rowsifter::test
