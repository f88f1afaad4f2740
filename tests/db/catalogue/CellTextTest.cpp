/*
 * Pins the text a grid cell shows for a value and which kinds can be edited in place. The field
 * kind is looked at first: memo and blob kinds yield a placeholder, and the others yield the value
 * formatted by its actual storage class. The second test walks through the field types to tie
 * in-place editing to that same split.
 */
#include "db/catalogue/CellText.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace rowsifter::db {
namespace {

// Kind and value are independent, since SQLite may store any class in a column; a Boolean column
// can hold the text true.
struct CellCase {
    FieldKind kind;
    Value value;
    const char *text;
};

// Leaves precision and scale at zero, so the Decimal case has to spell out its FieldKind in full.
constexpr FieldKind kind(FieldType type, int size = 0) { return {type, size, 0, 0}; }

TEST(CellTextTest, MemoAndBlobKindsShowTheirNameAndOtherKindsTheirValue)
{
    // Doubles are shown with 15 significant digits: 0.1 + 0.2 is stored as 0.30000000000000004 and
    // appears as 0.3, and a whole number such as 1.0 loses its decimal point. Bytes become two
    // capital hex digits each, so 00 AB 10 gives 00AB10, even in a string column.
    const CellCase cases[] = {
        // Placeholders: capitals for a value, as written for NULL; an empty text is a value.
        {kind(FieldType::WideMemo), Value{std::string("long text")}, "(WIDEMEMO)"},
        {kind(FieldType::WideMemo), Value{std::string()}, "(WIDEMEMO)"},
        {kind(FieldType::WideMemo), Value{}, "(WideMemo)"},
        {kind(FieldType::Memo), Value{std::string("x")}, "(MEMO)"},
        {kind(FieldType::Memo), Value{}, "(Memo)"},
        {kind(FieldType::Blob), Value{Blob{{0x00, 0xFF}}}, "(BLOB)"},
        {kind(FieldType::Blob), Value{std::int64_t{1}}, "(BLOB)"},
        {kind(FieldType::Blob), Value{}, "(Blob)"},
        // Values, whatever the storage class, and NULL as an empty cell.
        {kind(FieldType::Int32), Value{std::int64_t{42}}, "42"},
        {kind(FieldType::Int64), Value{std::numeric_limits<std::int64_t>::min()}, "-9223372036854775808"},
        {kind(FieldType::Int32), Value{}, ""},
        {kind(FieldType::Boolean), Value{std::int64_t{1}}, "1"},
        {kind(FieldType::Boolean), Value{std::string("true")}, "true"},
        {kind(FieldType::Double), Value{0.1 + 0.2}, "0.3"},
        {kind(FieldType::Double), Value{1.0}, "1"},
        {kind(FieldType::Double), Value{-2.5}, "-2.5"},
        {kind(FieldType::Double), Value{1e20}, "1e+20"},
        {kind(FieldType::Double), Value{3.14159265358979311}, "3.14159265358979"},
        {FieldKind{FieldType::Decimal, 0, 10, 2}, Value{1234.5}, "1234.5"},
        {kind(FieldType::Currency), Value{std::int64_t{7}}, "7"},
        {kind(FieldType::Date), Value{std::string("2024-01-31")}, "2024-01-31"},
        {kind(FieldType::DateTime), Value{std::string("2024-01-31 08:15:00")}, "2024-01-31 08:15:00"},
        {kind(FieldType::DateTime), Value{2460340.5}, "2460340.5"},
        {kind(FieldType::WideString, 32767), Value{std::string("编号 x")}, "编号 x"},
        {kind(FieldType::String, 20), Value{}, ""},
        {kind(FieldType::Bytes, 16), Value{Blob{{0x00, 0xAB, 0x10}}}, "00AB10"},
        {kind(FieldType::WideString, 32767), Value{Blob{{0x41}}}, "41"},
    };
    for (const CellCase &c : cases)
        EXPECT_EQ(cellDisplayText(c.kind, c.value), c.text) << kindName(c.kind) << " " << toText(c.value);
}

TEST(CellTextTest, OnlyKindsShownAsTheirValueAreEditedInPlace)
{
    // The loop needs the enumerators to run without gaps from zero up to GUID; a type added after
    // GUID would not be covered.
    for (int i = 0; i <= static_cast<int>(FieldType::GUID); ++i) {
        const auto type = static_cast<FieldType>(i);
        // Bytes belongs with the placeholders because its cell shows hex digits, not the stored
        // value itself.
        const bool placeholderOrBytes = type == FieldType::Memo || type == FieldType::WideMemo ||
                                        type == FieldType::Blob || type == FieldType::Bytes;
        EXPECT_EQ(isEditableInPlace(kind(type)), !placeholderOrBytes) << typeName(type);
    }
}

} // namespace
} // namespace rowsifter::db
