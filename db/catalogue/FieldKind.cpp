/*
 * Turns the declared type of a result column into the FieldKind that describes its cells.
 * fieldKindOf drives the work: splitDeclaredType cuts the text into a base word, a qualifier and
 * up to two numbers, ruleFor finds the base in a fixed table, and kindOfType combines rule,
 * qualifier and numbers into a kind. A column without a declared type takes the same path with a
 * type text chosen from its first value. A type that no rule accepts ends as kUnknownType instead
 * of an error. The functions keep no state between calls.
 */
#include "FieldKind.h"

#include "db/sql/AsciiCase.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <optional>
#include <vector>

namespace rowsifter::db {

namespace {

// A number in the parentheses of a type; absent unless it is plain digits. Sizes beyond int
// are clamped: no column can be that wide anyway.
std::optional<int> typeNumber(std::string_view text)
{
    // The text may carry blanks, as the scale in "10, 2" does. Signs, points and words such as MAX
    // fail the digit test and count as no number, not as zero.
    text = trimAscii(text);
    if (text.empty() || !std::all_of(text.begin(), text.end(), isAsciiDigit))
        return std::nullopt;
    int number = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), number);
    // from_chars leaves `number` untouched on overflow, so without this test a size such as
    // 99999999999 would come back as 0.
    if (result.ec == std::errc::result_out_of_range)
        return INT_MAX;
    return number;
}

// A declared type taken apart: "NATIONAL CHAR VARYING(20)" is base NATIONAL, qualifier
// "CHAR VARYING", first number 20; "UNSIGNED BIGINT" is base BIGINT, qualifier "UNSIGNED".
struct TypeParts {
    std::string base;
    std::string qualifier; // upper case, words joined by one blank
    bool isUnsigned = false;
    std::optional<int> first;  // a size, or a precision
    std::optional<int> second; // a scale
};

// Walks the text once to part what stands outside the parentheses from what stands inside, then
// cuts the outside into words. "decimal(10, 2) unsigned" gives base DECIMAL, qualifier "UNSIGNED",
// isUnsigned set, first 10 and second 2.
TypeParts splitDeclaredType(std::string_view declaredType)
{
    std::string outside;
    std::string inside;
    bool seenParentheses = false;
    int depth = 0;
    for (const char c : declaredType) {
        if (c == '(') {
            // The blank keeps words apart when nothing else does: INT(10)UNSIGNED must give INT
            // and UNSIGNED, not one word that the table lacks.
            if (depth++ == 0)
                outside += ' ';
            continue;
        }
        // A ")" without a partner is not taken here: it stays part of its word, and depth cannot
        // fall below zero. A missing ")" does no harm to the numbers, since "CHAR(20" has already
        // put 20 into `inside`.
        if (c == ')' && depth > 0) {
            if (--depth == 0)
                seenParentheses = true;
            continue;
        }
        if (depth == 0)
            outside += asciiUpper(c);
        else if (!seenParentheses)
            inside += c; // only the first pair of parentheses gives numbers
    }

    std::vector<std::string> words;
    std::size_t at = 0;
    while (at < outside.size()) {
        while (at < outside.size() && isAsciiSpace(outside[at]))
            ++at;
        const std::size_t start = at;
        while (at < outside.size() && !isAsciiSpace(outside[at]))
            ++at;
        // Trailing whitespace brings the loop here with an empty word, which must not be stored.
        if (at > start)
            words.emplace_back(outside.substr(start, at - start));
    }
    // Moves a leading UNSIGNED to the end, so that the base is the word the table knows. As the
    // sole word it stays in front and becomes the base, which no rule lists.
    if (words.size() > 1 && words.front() == "UNSIGNED")
        std::rotate(words.begin(), words.begin() + 1, words.end());

    TypeParts parts;
    if (!words.empty())
        parts.base = words.front();
    for (std::size_t i = 1; i < words.size(); ++i) {
        if (i > 1)
            parts.qualifier += ' ';
        parts.qualifier += words[i];
        if (words[i] == "UNSIGNED")
            parts.isUnsigned = true;
    }
    // Without a comma, npos makes substr take the whole text: "20" gives first 20 and no second.
    // In "1,2,3" the part after the first comma is "2,3", which is not plain digits, so second is
    // absent.
    const std::size_t comma = inside.find(',');
    parts.first = typeNumber(std::string_view(inside).substr(0, comma));
    if (comma != std::string::npos)
        parts.second = typeNumber(std::string_view(inside).substr(comma + 1));
    return parts;
}

// The rows of the type table: each base name leads to one rule.
enum class Rule {
    Boolean,
    SignedInt8,
    UInt8,
    SignedInt16,
    UInt16,
    SignedInt32,
    UInt32,
    SignedInt64,
    UInt64,
    Float,
    DoubleOrSingle, // only alone or followed by PRECISION
    Decimal,
    Currency,
    Date,
    DateTime,
    TimeStamp,
    Time,
    Interval,
    Char, // CHAR alone is fixed; CHAR VARYING is not
    VarChar,
    NChar,
    National, // NATIONAL CHAR, NATIONAL CHAR VARYING, NATIONAL TEXT, ...
    NVarChar,
    Bytes,
    Binary, // BINARY alone or followed by VARYING
    Blob,
    Long, // LONG, LONG TEXT, LONG BINARY, LONG NTEXT, ...
    Memo,
    WideMemo,
    XML,
    GUID,
};

// A name must be a single upper-case word, because ruleFor compares it exactly with a base that
// splitDeclaredType has upper-cased and cut at whitespace.
struct BaseName {
    std::string_view name;
    Rule rule;
};

// TYNITEXT and TYNIBLOB are kept as misspelt: the established type list names them so, and a
// file may use them. TINYTEXT and TINYBLOB are listed too, as memo and blob.
constexpr BaseName kBaseNames[] = {
    {"BIT", Rule::Boolean}, {"BOOL", Rule::Boolean}, {"BOOLEAN", Rule::Boolean}, {"LOGICAL", Rule::Boolean},
    {"YESNO", Rule::Boolean},
    {"TINYINT", Rule::SignedInt8}, {"SHORTINT", Rule::SignedInt8}, {"INT8", Rule::SignedInt8},
    {"BYTE", Rule::UInt8}, {"UINT8", Rule::UInt8},
    {"SMALLINT", Rule::SignedInt16}, {"INT16", Rule::SignedInt16},
    {"WORD", Rule::UInt16}, {"UINT16", Rule::UInt16}, {"YEAR", Rule::UInt16},
    {"MEDIUMINT", Rule::SignedInt32}, {"INTEGER", Rule::SignedInt32}, {"INT", Rule::SignedInt32},
    {"INT32", Rule::SignedInt32},
    {"LONGWORD", Rule::UInt32}, {"UINT32", Rule::UInt32},
    {"BIGINT", Rule::SignedInt64}, {"INT64", Rule::SignedInt64}, {"COUNTER", Rule::SignedInt64},
    {"AUTOINCREMENT", Rule::SignedInt64}, {"IDENTITY", Rule::SignedInt64},
    {"LONGLONGWORD", Rule::UInt64}, {"UINT64", Rule::UInt64},
    {"FLOAT", Rule::Float}, {"REAL", Rule::Float},
    {"DOUBLE", Rule::DoubleOrSingle}, {"SINGLE", Rule::DoubleOrSingle},
    {"DECIMAL", Rule::Decimal}, {"DEC", Rule::Decimal}, {"NUMERIC", Rule::Decimal}, {"NUMBER", Rule::Decimal},
    {"MONEY", Rule::Currency}, {"SMALLMONEY", Rule::Currency}, {"CURRENCY", Rule::Currency},
    {"FINANCIAL", Rule::Currency},
    {"DATE", Rule::Date}, {"SMALLDATE", Rule::Date},
    {"DATETIME", Rule::DateTime}, {"SMALLDATETIME", Rule::DateTime},
    {"TIMESTAMP", Rule::TimeStamp},
    {"TIME", Rule::Time},
    {"INTERVAL", Rule::Interval},
    {"CHAR", Rule::Char}, {"CHARACTER", Rule::Char},
    {"VARCHAR", Rule::VarChar}, {"VARCHAR2", Rule::VarChar}, {"TYNITEXT", Rule::VarChar},
    {"NCHAR", Rule::NChar},
    {"NATIONAL", Rule::National},
    {"NVARCHAR", Rule::NVarChar}, {"NVARCHAR2", Rule::NVarChar}, {"STRING", Rule::NVarChar},
    {"RAW", Rule::Bytes}, {"TYNIBLOB", Rule::Bytes}, {"VARBINARY", Rule::Bytes},
    {"BINARY", Rule::Binary},
    {"BLOB", Rule::Blob}, {"MEDIUMBLOB", Rule::Blob}, {"LONGBLOB", Rule::Blob}, {"TINYBLOB", Rule::Blob},
    {"LONGVARBINARY", Rule::Blob}, {"GENERAL", Rule::Blob}, {"OLEOBJECT", Rule::Blob}, {"IMAGE", Rule::Blob},
    {"GRAPHIC", Rule::Blob}, {"PICTURE", Rule::Blob}, {"PHOTO", Rule::Blob},
    {"LONG", Rule::Long},
    {"MEDIUMTEXT", Rule::Memo}, {"LONGTEXT", Rule::Memo}, {"TINYTEXT", Rule::Memo}, {"CLOB", Rule::Memo},
    {"MEMO", Rule::Memo}, {"NOTE", Rule::Memo}, {"LONGCHAR", Rule::Memo}, {"LONGVARCHAR", Rule::Memo},
    {"TEXT", Rule::WideMemo}, {"NTEXT", Rule::WideMemo}, {"WTEXT", Rule::WideMemo}, {"NCLOB", Rule::WideMemo},
    {"NMEMO", Rule::WideMemo}, {"LONGWCHAR", Rule::WideMemo}, {"LONGWVARCHAR", Rule::WideMemo},
    {"HTML", Rule::WideMemo},
    {"XML", Rule::XML}, {"XMLTYPE", Rule::XML}, {"XMLDATA", Rule::XML},
    {"GUID", Rule::GUID}, {"UNIQUEIDENTIFIER", Rule::GUID},
};

// Scans the table in order, so the first entry of a name counts. An empty base, as from the text
// "(20)", matches nothing.
std::optional<Rule> ruleFor(std::string_view base)
{
    for (const BaseName &entry : kBaseNames) {
        if (entry.name == base)
            return entry.rule;
    }
    return std::nullopt;
}

// The zeros are written out because FieldKind's own default size is 32767 and its comparison takes
// in every member.
constexpr FieldKind plain(FieldType type) { return {type, 0, 0, 0}; }
constexpr FieldKind sized(FieldType type, int size) { return {type, size, 0, 0}; }
// Takes FieldKind's defaults, which make it a WideString of size 32767.
constexpr FieldKind kUnknownType{};

// Numbers in parentheses play no part for integers: INT(11) UNSIGNED is simply UInt32.
FieldKind integerKind(bool isUnsigned, FieldType signedType, FieldType unsignedType)
{
    return plain(isUnsigned ? unsignedType : signedType);
}

// A decimal of scale 0 is the narrowest integer that holds its digits.
FieldKind decimalKind(const TypeParts &parts)
{
    // DECIMAL without numbers counts as precision 10, scale 0. That is past the signed limit of 9
    // and gives Int64, while DECIMAL UNSIGNED just meets the unsigned limit of 10 and gives
    // UInt32.
    const int precision = parts.first.value_or(10);
    const int scale = parts.second.value_or(0);
    if (scale == 0) {
        struct Width {
            int signedDigits;
            int unsignedDigits;
            FieldType signedType;
            FieldType unsignedType;
        };
        static constexpr std::array kWidths = {
            Width{2, 3, FieldType::Int8, FieldType::UInt8},
            Width{4, 5, FieldType::Int16, FieldType::UInt16},
            Width{9, 10, FieldType::Int32, FieldType::UInt32},
            Width{20, 21, FieldType::Int64, FieldType::UInt64},
        };
        // The first row whose limit reaches the precision wins, so the rows must stay in rising
        // order. DECIMAL(5) passes 2 and 4 and stops at 9, giving Int32; unsigned, it stops at 5,
        // giving UInt16. A precision beyond the last row leaves the loop and becomes a Decimal of
        // scale 0.
        for (const Width &width : kWidths) {
            if (precision <= (parts.isUnsigned ? width.unsignedDigits : width.signedDigits))
                return plain(parts.isUnsigned ? width.unsignedType : width.signedType);
        }
    }
    return {FieldType::Decimal, 0, precision, scale};
}

// A declared size below kMaxStringSize makes the column an ordinary string: MEMO(200) is a String
// of size 200. From 32767 on it is a Memo that keeps its size, and without a number a Memo of size
// 0.
FieldKind memoKind(const TypeParts &parts)
{
    if (parts.first && *parts.first < kMaxStringSize)
        return sized(FieldType::String, *parts.first);
    return sized(FieldType::Memo, parts.first.value_or(0));
}

// The bound itself still counts as a string here, unlike in memoKind: TEXT(32767) is a WideString,
// TEXT(32768) a WideMemo of that size.
FieldKind wideMemoKind(const TypeParts &parts)
{
    if (parts.first && *parts.first <= kMaxStringSize)
        return sized(FieldType::WideString, *parts.first);
    return sized(FieldType::WideMemo, parts.first.value_or(0));
}

// BLOB(16) becomes Bytes of size 16, while BLOB alone is a Blob of size 0. A size that typeNumber
// clamped to INT_MAX stays a Blob.
FieldKind blobKind(const TypeParts &parts)
{
    if (parts.first && *parts.first < kMaxStringSize)
        return sized(FieldType::Bytes, *parts.first);
    return sized(FieldType::Blob, parts.first.value_or(0));
}

// Where a rule tests the qualifier, the whole of it must match a listed spelling, or the type
// counts as unknown. The other rules ignore extra words, apart from UNSIGNED on signed integers
// and decimals: VARCHAR(20) BINARY is still a String of size 20.
FieldKind kindOfType(const TypeParts &parts)
{
    const std::optional<Rule> rule = ruleFor(parts.base);
    if (!rule)
        return kUnknownType;
    const std::string &q = parts.qualifier;
    const int stringSize = parts.first.value_or(kMaxStringSize);
    switch (*rule) {
    case Rule::Boolean:
        return plain(FieldType::Boolean);
    case Rule::SignedInt8:
        return integerKind(parts.isUnsigned, FieldType::Int8, FieldType::UInt8);
    case Rule::UInt8:
        return plain(FieldType::UInt8);
    case Rule::SignedInt16:
        return integerKind(parts.isUnsigned, FieldType::Int16, FieldType::UInt16);
    case Rule::UInt16:
        return plain(FieldType::UInt16);
    case Rule::SignedInt32:
        return integerKind(parts.isUnsigned, FieldType::Int32, FieldType::UInt32);
    case Rule::UInt32:
        return plain(FieldType::UInt32);
    case Rule::SignedInt64:
        return integerKind(parts.isUnsigned, FieldType::Int64, FieldType::UInt64);
    case Rule::UInt64:
        return plain(FieldType::UInt64);
    case Rule::DoubleOrSingle:
        // DOUBLE and DOUBLE PRECISION go on to the Float rule; any other addition, as in DOUBLE
        // UNSIGNED, makes the type unknown.
        if (!q.empty() && q != "PRECISION")
            return kUnknownType;
        [[fallthrough]];
    case Rule::Float:
        // Beyond 16 digits a binary floating point cannot keep the value: take it as decimal.
        if (parts.first && *parts.first >= 17)
            return {FieldType::Decimal, 0, *parts.first, parts.second.value_or(0)};
        // Two rules meet here, so only the base word can tell SINGLE apart; REAL, FLOAT and DOUBLE
        // all give Double.
        return plain(parts.base == "SINGLE" ? FieldType::Single : FieldType::Double);
    case Rule::Decimal:
        return decimalKind(parts);
    case Rule::Currency:
        return plain(FieldType::Currency);
    case Rule::Date:
        return plain(FieldType::Date);
    case Rule::DateTime:
        return plain(FieldType::DateTime);
    case Rule::TimeStamp:
        return plain(FieldType::TimeStamp);
    case Rule::Time:
        return plain(FieldType::Time);
    case Rule::Interval:
        return plain(FieldType::Interval);
    case Rule::Char:
        if (q.empty())
            return sized(FieldType::FixedString, stringSize);
        if (q == "VARYING")
            return sized(FieldType::String, stringSize);
        return kUnknownType;
    case Rule::VarChar:
        return sized(FieldType::String, stringSize);
    case Rule::NChar:
        // Without a number the size is 1 here, not the stringSize that CHAR takes.
        return sized(FieldType::FixedWideString, parts.first.value_or(1));
    case Rule::National:
        // The qualifier is compared as a whole, so NATIONAL CHAR VARYING(20) does not stop at this
        // test but reaches the next one and becomes a WideString of size 20.
        if (q == "CHAR" || q == "CHARACTER")
            return sized(FieldType::FixedWideString, parts.first.value_or(1));
        if (q == "CHAR VARYING" || q == "CHARACTER VARYING" || q == "VARYING CHAR" || q == "VARYING CHARACTER")
            return sized(FieldType::WideString, stringSize);
        if (q == "TEXT")
            return wideMemoKind(parts);
        return kUnknownType;
    case Rule::NVarChar:
        return sized(FieldType::WideString, stringSize);
    case Rule::Binary:
        if (!q.empty() && q != "VARYING")
            return kUnknownType;
        [[fallthrough]];
    case Rule::Bytes:
        return sized(FieldType::Bytes, stringSize);
    case Rule::Blob:
        return blobKind(parts);
    case Rule::Long:
        // LONG gets its meaning from the word after it; the helper then judges the size. LONG
        // RAW(100) is Bytes of size 100, LONG alone a Memo of size 0.
        if (q.empty() || q == "TEXT")
            return memoKind(parts);
        if (q == "BINARY" || q == "RAW")
            return blobKind(parts);
        if (q == "NTEXT" || q == "WTEXT")
            return wideMemoKind(parts);
        return kUnknownType;
    case Rule::Memo:
        return memoKind(parts);
    case Rule::WideMemo:
        return wideMemoKind(parts);
    case Rule::XML:
        return plain(FieldType::XML);
    case Rule::GUID:
        return plain(FieldType::GUID);
    }
    // The switch has no default, so a compiler can warn when a Rule is added without a case. This
    // return serves only a value outside the enumeration.
    return kUnknownType;
}

// The declared type that a value's storage class stands for, when the column has none.
std::string_view typeOfStorageClass(const Value &value)
{
    // The results are string literals, so the returned view outlives the call. They are parsed
    // like declared types and need base names that the table lists: an integer ends as Int64, a
    // double as Double, a blob as a Blob of size 0. The empty text for null makes fieldKindOf
    // settle on kUnknownType.
    struct Visitor {
        std::string_view operator()(std::monostate) const { return ""; }
        std::string_view operator()(std::int64_t) const { return "INT64"; }
        std::string_view operator()(double) const { return "REAL"; }
        std::string_view operator()(const std::string &) const { return "NVARCHAR(32767)"; }
        std::string_view operator()(const Blob &) const { return "BLOB"; }
    };
    return std::visit(Visitor{}, value);
}

bool isRowIdName(std::string_view name)
{
    return equalsIgnoringAsciiCase(name, "ROWID") || equalsIgnoringAsciiCase(name, "_ROWID_") || equalsIgnoringAsciiCase(name, "OID");
}

} // namespace

bool isIntegerType(FieldType type)
{
    switch (type) {
    case FieldType::Boolean:
    case FieldType::Int8:
    case FieldType::UInt8:
    case FieldType::Int16:
    case FieldType::UInt16:
    case FieldType::Int32:
    case FieldType::UInt32:
    case FieldType::Int64:
    case FieldType::UInt64:
        return true;
    default:
        return false;
    }
}

bool isRealType(FieldType type)
{
    return type == FieldType::Single || type == FieldType::Double || type == FieldType::Decimal ||
           type == FieldType::Currency;
}

std::string_view typeName(FieldType type)
{
    switch (type) {
    case FieldType::Boolean: return "Boolean";
    case FieldType::Int8: return "Int8";
    case FieldType::UInt8: return "UInt8";
    case FieldType::Int16: return "Int16";
    case FieldType::UInt16: return "UInt16";
    case FieldType::Int32: return "Int32";
    case FieldType::UInt32: return "UInt32";
    case FieldType::Int64: return "Int64";
    case FieldType::UInt64: return "UInt64";
    case FieldType::Single: return "Single";
    case FieldType::Double: return "Double";
    case FieldType::Decimal: return "Decimal";
    case FieldType::Currency: return "Currency";
    case FieldType::Date: return "Date";
    case FieldType::DateTime: return "DateTime";
    case FieldType::TimeStamp: return "TimeStamp";
    case FieldType::Time: return "Time";
    case FieldType::Interval: return "Interval";
    case FieldType::FixedString: return "FixedString";
    case FieldType::String: return "String";
    case FieldType::FixedWideString: return "FixedWideString";
    case FieldType::WideString: return "WideString";
    case FieldType::Bytes: return "Bytes";
    case FieldType::Blob: return "Blob";
    case FieldType::Memo: return "Memo";
    case FieldType::WideMemo: return "WideMemo";
    case FieldType::XML: return "XML";
    case FieldType::GUID: return "GUID";
    }
    // Reached only by a value outside the enumeration; a new enumerator needs its own case above.
    return "?";
}

std::string kindName(const FieldKind &kind)
{
    std::string name(typeName(kind.type));
    switch (kind.type) {
    case FieldType::Decimal:
        return name + '(' + std::to_string(kind.precision) + ',' + std::to_string(kind.scale) + ')';
    case FieldType::FixedString:
    case FieldType::String:
    case FieldType::FixedWideString:
    case FieldType::WideString:
    case FieldType::Bytes:
        return name + '(' + std::to_string(kind.size) + ')';
    // Memo and blob kinds may hold a size that the name leaves out: TEXT(40000) prints as
    // "WideMemo".
    default:
        return name;
    }
}

FieldKind fieldKindOf(std::string_view columnName, std::string_view declaredType, const Value *firstValue)
{
    // A declared type of nothing but whitespace counts as none. Without a first row there is then
    // nothing to go by.
    if (trimAscii(declaredType).empty()) {
        if (!firstValue)
            return kUnknownType;
        declaredType = typeOfStorageClass(*firstValue);
        if (declaredType.empty())
            return kUnknownType;
    }
    // The row id test needs the upper-cased base, so "integer" passes it too. A column declared
    // INT does not, and stays Int32 even when it is named ROWID.
    const TypeParts parts = splitDeclaredType(declaredType);
    // The row id is 64-bit whatever INTEGER means elsewhere.
    if (parts.base == "INTEGER" && isRowIdName(columnName))
        return plain(FieldType::Int64);
    return kindOfType(parts);
}

} // namespace rowsifter::db
