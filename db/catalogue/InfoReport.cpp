/*
 * Builds a text report on a connection: its parameters, the build of this layer, the SQLite
 * library in use and the open database. infoReportLines takes the wanted sections in a fixed
 * order, gets the lines of each from a helper and lets appendSection add the heading. The build
 * details come from preprocessor macros, the client details from calls into SQLite, and the
 * session details from the Database object, which is queried only when it is already open.
 */
#include "InfoReport.h"

#include "db/sql/AsciiCase.h"
#include "db/engine/Database.h"

#include <sqlite3.h>

#include <string_view>

#if __has_include(<dlfcn.h>)
#include <dlfcn.h>
// Set only where the header for dladdr exists; elsewhere engineLibrary falls back to "<unknown>".
#define ROWSIFTER_HAS_DLADDR 1
#endif

#ifndef ROWSIFTER_VERSION
#error "ROWSIFTER_VERSION must give the program's version"
#endif

namespace rowsifter::db {

namespace {

constexpr std::string_view kSectionRule = "================================";
constexpr std::string_view kNotAccessible = "Not accessible.";
// Counts options with their ";" but not the two blanks that indent a continued line, so such a
// line can be 52 characters long.
constexpr std::size_t kWrapWidth = 50;

std::string itemLine(std::string_view name, std::string_view value)
{
    std::string line(name);
    line += " = ";
    line += value;
    return line;
}

void appendSection(std::vector<std::string> &report, std::string_view title, std::vector<std::string> lines)
{
    report.emplace_back(kSectionRule);
    report.emplace_back(title);
    report.emplace_back(kSectionRule);
    if (lines.empty())
        report.emplace_back(kNotAccessible);
    for (std::string &line : lines)
        report.push_back(std::move(line));
}

// Looks for the word anywhere in the name and in any letter case, so "NewPassword" is masked as
// well.
bool isPasswordName(std::string_view name)
{
    return asciiLower(name).find("password") != std::string::npos;
}

std::vector<std::string> connectionDefinitionLines(const ConnectionParams &params)
{
    std::vector<std::string> lines;
    // The mask is five stars whatever the value, so it does not give away the length.
    for (const ConnectionParam &param : params.entries())
        lines.push_back(param.name + "=" + (isPasswordName(param.name) ? std::string("*****") : param.value));
    return lines;
}

// Clang must be tested first, because it defines __GNUC__ too and would otherwise be reported as
// GCC.
std::string compilerText()
{
#if defined(__clang__)
    return "Clang " __clang_version__;
#elif defined(__GNUC__)
    return "GCC " __VERSION__;
#elif defined(_MSC_VER)
    return "MSVC " + std::to_string(_MSC_FULL_VER);
#else
    return "<unknown>";
#endif
}

std::string platformText()
{
#if defined(_WIN32)
    const std::string system = "Windows";
#elif defined(__APPLE__)
    const std::string system = "macOS";
#elif defined(__linux__)
    const std::string system = "Linux";
#else
    const std::string system = "<unknown>";
#endif
    // The width comes from the pointer size of this build: 8 bytes give "64 bit", even where a
    // 32-bit build on the same system would say 32.
    return system + " " + std::to_string(sizeof(void *) * 8) + " bit";
}

// The switches this layer was compiled with that change how it behaves or what it checks.
std::vector<std::string> buildSwitches()
{
    // Macros with a telling value are listed as NAME=value, the others by name alone when they are
    // defined.
    std::vector<std::string> switches{"__cplusplus=" + std::to_string(__cplusplus)};
#ifdef NDEBUG
    switches.emplace_back("NDEBUG");
#endif
#ifdef __OPTIMIZE__
    switches.emplace_back("__OPTIMIZE__");
#endif
#ifdef _FORTIFY_SOURCE
    switches.push_back("_FORTIFY_SOURCE=" + std::to_string(_FORTIFY_SOURCE));
#endif
#ifdef _GLIBCXX_ASSERTIONS
    switches.emplace_back("_GLIBCXX_ASSERTIONS");
#endif
#ifdef __SANITIZE_ADDRESS__
    switches.emplace_back("__SANITIZE_ADDRESS__");
#endif
    // The engine's header at build time; "Client version" gives the engine in use.
    switches.push_back("SQLITE_VERSION_NUMBER=" + std::to_string(SQLITE_VERSION_NUMBER));
    return switches;
}

// The file that holds the engine this process runs.
std::string engineLibrary()
{
#ifdef ROWSIFTER_HAS_DLADDR
    // Asks the dynamic loader which file contains the address of an SQLite function. With SQLite
    // linked in statically, that is the file of the program or library it was linked into. dladdr
    // returns 0 on failure, and the name is tested before it is copied.
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&sqlite3_libversion), &info) != 0 && info.dli_fname && *info.dli_fname)
        return info.dli_fname;
#endif
    return "<unknown>";
}

std::string compileOptions()
{
    std::vector<std::string> options;
    // SQLite returns null for an index past its last option, which ends the loop.
    for (int i = 0; const char *option = sqlite3_compileoption_get(i); ++i)
        options.emplace_back(option);
    return options.empty() ? "<unknown>" : wrapOptionList(options);
}

std::vector<std::string> clientLines()
{
    return {
        "Loading driver SQLite ...",
        itemLine("DLL", engineLibrary()),
        itemLine("Client version", sqlite3_libversion()),
        itemLine("Compile options", compileOptions()),
    };
}

std::string encodingName(const Value &pragmaValue)
{
    const std::string text = toText(pragmaValue);
    if (text == "UTF-8")
        return "UTF8";
    if (text == "UTF-16le")
        return "UTF16-LE";
    if (text == "UTF-16be")
        return "UTF16-BE";
    if (text == "UTF-16")
        return "UTF16";
    return "<unknown>";
}

std::vector<std::string> sessionLines(Database &database)
{
    // The only hint the report knows compares the client's version with the server's; with
    // SQLite both are the same engine, so there is never a hint to give.
    return {
        itemLine("Current catalog", ""),
        itemLine("Current schema", ""),
        itemLine("Total changes", std::to_string(database.totalChanges())),
        itemLine("Database encoding", encodingName(database.scalar("PRAGMA main.encoding"))),
        itemLine("Encryption mode", "<unencrypted>"),
        itemLine("Cache size", toText(database.scalar("PRAGMA main.cache_size"))),
    };
}

} // namespace

const std::set<InfoReportItem> &allInfoReportItems()
{
    static const std::set<InfoReportItem> items{InfoReportItem::ConnectionDefinition, InfoReportItem::DataLayer,
                                                InfoReportItem::Client, InfoReportItem::Session};
    return items;
}

std::string wrapOptionList(const std::vector<std::string> &options)
{
    std::string joined;
    std::size_t lineLength = 0;
    for (const std::string &option : options) {
        // Options of 30 and 25 characters count 31 and 26: the first fits, but 31 + 26 = 57
        // exceeds 50, so the second goes on a new line and the count restarts at 26.
        if (lineLength + option.size() + 1 > kWrapWidth) {
            joined += "\n  ";
            lineLength = 0;
        }
        joined += option;
        joined += ';';
        lineLength += option.size() + 1;
    }
    // With no options there is no final ";" to drop, and pop_back on an empty string would be
    // undefined.
    if (!joined.empty())
        joined.pop_back();
    return joined;
}

std::vector<std::string> infoReportLines(Database &database, const std::set<InfoReportItem> &items)
{
    // The order of the tests below fixes the order of the sections; `items` only switches them on
    // or off.
    const auto wanted = [&](InfoReportItem item) { return items.count(item) != 0; };
    std::vector<std::string> report;
    if (wanted(InfoReportItem::ConnectionDefinition))
        appendSection(report, "Connection definition parameters", connectionDefinitionLines(database.params()));
    if (wanted(InfoReportItem::DataLayer)) {
        // ROWSIFTER_VERSION is joined to the text before it by the compiler, so it must be defined
        // as a quoted string literal.
        appendSection(report, "FireDAC info",
                      {itemLine("Tool", compilerText()), itemLine("FireDAC", "Rowsifter data layer " ROWSIFTER_VERSION),
                       itemLine("Platform", platformText()), itemLine("Defines", wrapOptionList(buildSwitches()))});
    }
    if (wanted(InfoReportItem::Client))
        appendSection(report, "Client info", clientLines());
    if (wanted(InfoReportItem::Session)) {
        // Only an explicit Open opens the user's file; a report never does.
        if (database.isOpen())
            appendSection(report, "Session info", sessionLines(database));
        else
            appendSection(report, "Session info", {"Not connected to DBMS."});
    }
    return report;
}

} // namespace rowsifter::db
