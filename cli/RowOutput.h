#pragma once

#include "CliCommand.h"

#include "db/dataset/ResultSet.h"
#include "db/dataset/TFDQuery.h"

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace rowsifter::cli {

// How the commands that print rows print them (--format).
//   tsv:  one line per row, fields separated by tabs; a backslash, tab, line feed and carriage
//         return inside a value or name are written \\, \t, \n and \r (as PostgreSQL's COPY
//         text format does); NULL is an empty field; a blob is X'hex'.
//   csv:  RFC 4180: fields separated by commas, lines ended by CR LF, a field that holds a
//         comma, a double quote, CR or LF enclosed in double quotes with each quote doubled;
//         NULL is an empty field; a blob is X'hex'.
//   json: one JSON object per line, the column names as keys; every value keeps its type:
//         an integer or real as a number, text as a string, NULL as null, a blob as an object
//         {"$blob":"0AFF"} of its bytes in hex, and a text that is not valid UTF-8 (the engine
//         stores text as given) as {"$text_hex":"61FF"}. So JSON tells NULL from empty text,
//         and a blob from a text, which the others cannot.
enum class OutputFormat { Tsv, Csv, Json };

// A value as one field of the tsv format: outputText with a backslash, tab, line feed and
// carriage return escaped.
std::string tsvField(const db::Value &value);

// The --format of the command line; tsv when absent. Throws UsageError for another value.
OutputFormat outputFormatOf(const CliArgs &args);

// Writes rows in one format. The names are the keys of the JSON objects and the header line
// of the others.
class RowWriter {
public:
    RowWriter(std::ostream &out, OutputFormat format, std::vector<std::string> names);

    // The names as one line (tsv and csv; nothing in json, whose lines name their values).
    void writeHeader();
    void writeRow(const db::Row &row);

private:
    void writeField(const db::Value &value);
    void endLine();

    std::ostream &m_out;
    OutputFormat m_format;
    std::vector<std::string> m_names;
};

// Calls `write` for every row of the open query, fetching packet by packet. Set the query's
// Unidirectional fetch option before opening, and only the packet at hand stays in memory.
void forEachRow(db::TFDQuery &query, const std::function<void(const db::Row &)> &write);

// The open query's column names, then each row, in `format`, calling `written` after each row.
// Writes nothing when the query is closed.
void writeRows(db::TFDQuery &query, OutputFormat format, std::ostream &out,
               const std::function<void()> &written = {});

// The command's status line: after the rows on standard output in tsv, on standard error in
// csv and json, so that standard output holds nothing but the rows.
void writeStatusLine(const std::string &status, OutputFormat format, std::ostream &out, std::ostream &err);

} // namespace rowsifter::cli
