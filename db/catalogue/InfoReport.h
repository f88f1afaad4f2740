#pragma once

#include <set>
#include <string>
#include <vector>

namespace rowsifter::db {

class Database;

// The sections of the connection's information report, in the order in which it writes them.
enum class InfoReportItem {
    ConnectionDefinition, // "Connection definition parameters"
    DataLayer,            // "FireDAC info": this program's own data layer
    Client,               // "Client info": the SQLite engine in use
    Session,              // "Session info": the open database
};

// What the report met while it was made. The program reads none of these.
enum class InfoReportStatus { ClientError, ConnectionError, ClientWarning, ConnectionWarning };

// All four sections, as the program asks for them.
const std::set<InfoReportItem> &allInfoReportItems();

// Joins `options` with ";" for one item line of the report, wrapped for reading: a line break
// and two blanks go before an option that would take the current line past 50 characters,
// counting each option with its ";", and the last ";" is dropped. An option of 50 characters
// or more gets a line of its own, even as the first option (the value then starts with the
// break).
std::string wrapOptionList(const std::vector<std::string> &options);

// The lines of the report on `database` for the sections in `items`, always in the order of
// InfoReportItem: each section between two lines of 32 "=" around its title, "Not accessible."
// for a section with nothing to say. A closed database stays closed: its "Session info" says
// "Not connected to DBMS.". A line may hold line breaks: the wrapped option lists. Throws
// DatabaseError when the open database cannot be read.
std::vector<std::string> infoReportLines(Database &database, const std::set<InfoReportItem> &items);

} // namespace rowsifter::db
