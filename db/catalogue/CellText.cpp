#include "CellText.h"

#include "db/sql/AsciiCase.h"

#include <charconv>

namespace rowsifter::db {

namespace {

bool showsKindName(FieldType type)
{
    return type == FieldType::Memo || type == FieldType::WideMemo || type == FieldType::Blob;
}

std::string realText(double real)
{
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, real, std::chars_format::general, 15);
    return std::string(buffer, result.ptr);
}

} // namespace

std::string cellDisplayText(const FieldKind &kind, const Value &value)
{
    if (showsKindName(kind.type)) {
        const std::string_view name = typeName(kind.type);
        return '(' + (isNull(value) ? std::string(name) : asciiUpper(name)) + ')';
    }
    // The stored value, whatever the kind: SQLite keeps any value in any column, and a user
    // reading a BOOLEAN 1 or a DATE '2024-01-31' expects to see exactly that.
    struct Visitor {
        std::string operator()(std::monostate) const { return {}; }
        std::string operator()(std::int64_t integer) const { return std::to_string(integer); }
        std::string operator()(double real) const { return realText(real); }
        std::string operator()(const std::string &text) const { return text; }
        // Raw bytes may not be text at all; hex is readable and safe to draw.
        std::string operator()(const Blob &blob) const { return hexDigits(blob); }
    };
    return std::visit(Visitor{}, value);
}

Value valueFromCellText(const FieldKind &kind, std::string_view text)
{
    if (text.empty())
        return std::monostate{};
    const char *first = text.data();
    const char *last = text.data() + text.size();
    if (isIntegerType(kind.type)) {
        std::int64_t integer = 0;
        const char *start = first + (text.front() == '+' && text.size() > 1 ? 1 : 0);
        if (const auto [end, error] = std::from_chars(start, last, integer); error == std::errc() && end == last)
            return integer;
    } else if (isRealType(kind.type)) {
        double real = 0;
        if (const auto [end, error] = std::from_chars(first, last, real); error == std::errc() && end == last)
            return real;
    }
    return std::string(text);
}

bool isEditableInPlace(const FieldKind &kind)
{
    switch (kind.type) {
    // A memo or blob shows a placeholder, not its value, and a byte string shows hex: typing
    // over either would write the placeholder or the hex text in place of the data.
    case FieldType::Memo:
    case FieldType::WideMemo:
    case FieldType::Blob:
    case FieldType::Bytes:
        return false;
    // Everything else shows its stored value as plain text, so the user edits what they see:
    // numbers, dates and times as SQLite holds them (text or number), GUIDs and XML as text.
    case FieldType::Boolean:
    case FieldType::Int8:
    case FieldType::UInt8:
    case FieldType::Int16:
    case FieldType::UInt16:
    case FieldType::Int32:
    case FieldType::UInt32:
    case FieldType::Int64:
    case FieldType::UInt64:
    case FieldType::Single:
    case FieldType::Double:
    case FieldType::Decimal:
    case FieldType::Currency:
    case FieldType::Date:
    case FieldType::DateTime:
    case FieldType::TimeStamp:
    case FieldType::Time:
    case FieldType::Interval:
    case FieldType::FixedString:
    case FieldType::String:
    case FieldType::FixedWideString:
    case FieldType::WideString:
    case FieldType::XML:
    case FieldType::GUID:
        return true;
    }
    return false;
}

} // namespace rowsifter::db
