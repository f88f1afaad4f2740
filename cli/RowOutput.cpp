#include "RowOutput.h"

#include "CliDatabase.h"

#include <cmath>
#include <cstdio>

namespace rowsifter::cli {

namespace {


void writeCsvText(std::ostream &out, std::string_view text)
{
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
        out << text;
        return;
    }
    out << '"';
    for (const char c : text) {
        if (c == '"')
            out << '"';
        out << c;
    }
    out << '"';
}

// The length of the valid UTF-8 sequence at the start of `text`, or 0 when it is not one.
std::size_t utf8SequenceLength(std::string_view text)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4;
    else
        return 0;
    if (text.size() < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
    }
    // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
    if ((lead == 0xE0 && byte(1) < 0xA0) || (lead == 0xED && byte(1) > 0x9F) || (lead == 0xF0 && byte(1) < 0x90) ||
        (lead == 0xF4 && byte(1) > 0x8F))
        return 0;
    return length;
}

bool isUtf8(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = utf8SequenceLength(text.substr(i));
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

std::string hexOf(std::string_view bytes)
{
    return db::hexDigits(db::Blob{{bytes.begin(), bytes.end()}});
}

// A JSON string. Bytes that are not UTF-8 become U+FFFD, so the line stays valid JSON: for a
// column name, which is a key; a value that is not UTF-8 is written by writeJsonValue instead.
void writeJsonString(std::ostream &out, std::string_view text)
{
    out << '"';
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        switch (c) {
        case '"':
            out << "\\\"";
            break;
        case '\\':
            out << "\\\\";
            break;
        case '\n':
            out << "\\n";
            break;
        case '\r':
            out << "\\r";
            break;
        case '\t':
            out << "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
                out << escaped;
            } else if (const std::size_t length = utf8SequenceLength(text.substr(i)); length > 0) {
                out << text.substr(i, length);
                i += length;
                continue;
            } else {
                out << "\xEF\xBF\xBD";
            }
        }
        ++i;
    }
    out << '"';
}

void writeJsonValue(std::ostream &out, const db::Value &value)
{
    struct Visitor {
        std::ostream &out;
        void operator()(std::monostate) const { out << "null"; }
        void operator()(std::int64_t integer) const { out << integer; }
        void operator()(double real) const
        {
            // JSON has no infinities; the engine stores them as its own largest reals.
            if (std::isinf(real)) {
                out << (real > 0 ? "1e999" : "-1e999");
                return;
            }
            // A real stays a real for the reader: 1.0, not 1.
            std::string text = db::toText(real);
            if (text.find_first_of(".e") == std::string::npos)
                text += ".0";
            out << text;
        }
        // The engine stores text as given, UTF-8 or not; a JSON string holds none but UTF-8. Such a
        // text, like a blob, is an object whose one member names what the hex digits hold, so
        // that neither can pass for a text of those digits and every byte can be read back.
        void operator()(const std::string &text) const
        {
            if (isUtf8(text))
                writeJsonString(out, text);
            else
                out << "{\"$text_hex\":\"" << hexOf(text) << "\"}";
        }
        void operator()(const db::Blob &blob) const { out << "{\"$blob\":\"" << db::hexDigits(blob) << "\"}"; }
    };
    std::visit(Visitor{out}, value);
}

} // namespace

std::string tsvField(const db::Value &value)
{
    std::string field;
    for (const char c : outputText(value)) {
        switch (c) {
        case '\\':
            field += "\\\\";
            break;
        case '\t':
            field += "\\t";
            break;
        case '\n':
            field += "\\n";
            break;
        case '\r':
            field += "\\r";
            break;
        default:
            field += c;
        }
    }
    return field;
}

OutputFormat outputFormatOf(const CliArgs &args)
{
    const std::string *format = args.value("--format");
    if (!format || *format == "tsv")
        return OutputFormat::Tsv;
    if (*format == "csv")
        return OutputFormat::Csv;
    if (*format == "json")
        return OutputFormat::Json;
    throw UsageError("--format is tsv, csv or json, not " + *format);
}

RowWriter::RowWriter(std::ostream &out, OutputFormat format, std::vector<std::string> names)
    : m_out(out), m_format(format), m_names(std::move(names))
{
}

void RowWriter::endLine()
{
    m_out << (m_format == OutputFormat::Csv ? "\r\n" : "\n");
}

void RowWriter::writeHeader()
{
    if (m_format == OutputFormat::Json)
        return;
    for (std::size_t i = 0; i < m_names.size(); ++i) {
        if (i > 0)
            m_out << (m_format == OutputFormat::Csv ? ',' : '\t');
        writeField(m_names[i]);
    }
    endLine();
}

void RowWriter::writeField(const db::Value &value)
{
    if (m_format == OutputFormat::Csv)
        writeCsvText(m_out, outputText(value));
    else
        m_out << tsvField(value);
}

void RowWriter::writeRow(const db::Row &row)
{
    if (m_format == OutputFormat::Json) {
        m_out << '{';
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i > 0)
                m_out << ',';
            writeJsonString(m_out, i < m_names.size() ? m_names[i] : std::string());
            m_out << ':';
            writeJsonValue(m_out, row[i]);
        }
        m_out << '}';
        endLine();
        return;
    }
    for (std::size_t i = 0; i < row.size(); ++i) {
        if (i > 0)
            m_out << (m_format == OutputFormat::Csv ? ',' : '\t');
        writeField(row[i]);
    }
    endLine();
}

void forEachRow(db::TFDQuery &query, const std::function<void(const db::Row &)> &write)
{
    if (!query.Active())
        return;
    std::size_t written = 0; // counted over the whole result
    do {
        for (; written < query.FetchedCount(); ++written)
            write(query.RowAt(written));
    } while (query.FetchNext() > 0);
}

void writeRows(db::TFDQuery &query, OutputFormat format, std::ostream &out, const std::function<void()> &written)
{
    if (!query.Active())
        return;
    std::vector<std::string> names;
    for (const db::ColumnInfo &column : query.Result()->columns())
        names.push_back(column.name);
    RowWriter writer(out, format, std::move(names));
    writer.writeHeader();
    forEachRow(query, [&](const db::Row &row) {
        writer.writeRow(row);
        if (written)
            written();
    });
}

void writeStatusLine(const std::string &status, OutputFormat format, std::ostream &out, std::ostream &err)
{
    (format == OutputFormat::Tsv ? out : err) << status << '\n';
}

} // namespace rowsifter::cli
