#pragma once

#include "db/engine/Value.h"

#include <string>
#include <string_view>

namespace rowsifter::db {

enum class FieldType {
    Boolean,
    Int8,
    UInt8,
    Int16,
    UInt16,
    Int32,
    UInt32,
    Int64,
    UInt64,
    Single,
    Double,
    Decimal,
    Currency,
    Date,
    DateTime,
    TimeStamp,
    Time,
    Interval,
    FixedString,     // 8-bit, fixed length
    String,          // 8-bit
    FixedWideString, // fixed length
    WideString,
    Bytes, // byte string of a given size
    Blob,
    Memo,
    WideMemo,
    XML,
    GUID
};

// The kind of a result column: how the grid shows and edits its cells. String and byte kinds
// carry their size; memo and blob kinds the size that was declared, or 0; decimals their
// precision and scale. Members that do not apply to a kind are 0.
struct FieldKind {
    FieldType type = FieldType::WideString;
    int size = 32767;
    int precision = 0;
    int scale = 0;
    bool operator==(const FieldKind &) const = default;
};

// The size of every string kind that declares none.
inline constexpr int kMaxStringSize = 32767;

// Integer kinds (booleans among them: SQLite stores them as integers), and floating, decimal and
// currency kinds.
bool isIntegerType(FieldType type);
bool isRealType(FieldType type);

// The type's name as written in the enum: "WideMemo", "Blob", ...
std::string_view typeName(FieldType type);

// The kind's stable name, as the command-line tool prints it: the type name, with "(n)" for
// the string and byte kinds and "(p,s)" for a decimal: "String(20)", "Decimal(5,2)", "WideMemo".
std::string kindName(const FieldKind &kind);

// The kind of a result column, from its declared type ("" for an expression). A column
// without a declared type takes the storage class of `firstValue`, its value in the first row
// (null when there is no row). An INTEGER column named ROWID, _ROWID_ or OID is 64-bit; a
// type name that the rule does not know gives a wide string of size 32767.
FieldKind fieldKindOf(std::string_view columnName, std::string_view declaredType, const Value *firstValue);

} // namespace rowsifter::db
