/*
 * Ranks two values in the engine's order and derives two other forms from the same rules: a byte
 * key for equality and a 64-bit prefix for rough sorting. Owned values pass through viewOf first,
 * so the rules are written for ColumnView alone. The three forms must agree: a change to how
 * numbers match or how a collation folds, trims or stops at a NUL has to reach the comparison, the
 * key and the prefix together.
 */
#include "ValueComparison.h"

#include "db/sql/AsciiCase.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace rowsifter::db {

namespace {

// Leading byte of a key. kReal marks only reals that equal no 64-bit integer, so keys with
// different tags are never of equal values.
enum Tag : char { kNull = 0, kInteger = 1, kReal = 2, kText = 3, kBlob = 4 };

// NULL, numbers, texts, blobs: the engine's order of the storage classes.
int classRank(StorageClass type)
{
    switch (type) {
    case StorageClass::Null:
        return 0;
    case StorageClass::Integer:
    case StorageClass::Real:
        return 1;
    case StorageClass::Text:
        return 2;
    case StorageClass::Blob:
        return 3;
    }
    return 3;
}

// Reduces a 64-bit difference to -1, 0 or 1; a plain cast to int could turn a difference of 2^32
// into 0.
int sign(std::int64_t value) { return (value > 0) - (value < 0); }

// An integer against a real by their exact values, as the engine compares them.
int compareIntegerReal(std::int64_t integer, double real)
{
    // The bounds are -2^63 and 2^63, both exact as doubles. They are tested before the cast below,
    // which is undefined for a real outside the range; 2^63 itself is already one too large.
    if (real < -9223372036854775808.0)
        return 1;
    if (real >= 9223372036854775808.0)
        return -1;
    // The cast drops the fraction, so different whole parts settle the order: 4 against 3.7
    // compares 4 with 3. Widening the integer first would instead round 2^53 + 1 to 2^53 and call
    // them equal.
    const auto truncated = static_cast<std::int64_t>(real);
    if (integer != truncated)
        return integer < truncated ? -1 : 1;
    // The integer now equals the real's whole part, so widening it is exact and only the fraction
    // decides: -3 against -3.7 gives 1.
    const auto widened = static_cast<double>(integer);
    return widened < real ? -1 : widened > real ? 1 : 0;
}

int compareNumbers(const ColumnView &a, const ColumnView &b)
{
    if (a.type == StorageClass::Integer && b.type == StorageClass::Integer)
        return a.integer < b.integer ? -1 : a.integer > b.integer ? 1 : 0;
    if (a.type == StorageClass::Real && b.type == StorageClass::Real)
        return a.real < b.real ? -1 : a.real > b.real ? 1 : 0;
    if (a.type == StorageClass::Integer)
        return compareIntegerReal(a.integer, b.real);
    return -compareIntegerReal(b.integer, a.real);
}

int compareBytes(std::string_view a, std::string_view b)
{
    const std::size_t common = std::min(a.size(), b.size());
    // An empty view may hold a null pointer, which memcmp must not be given even for zero bytes.
    if (common > 0) {
        if (const int order = std::memcmp(a.data(), b.data(), common); order != 0)
            return order < 0 ? -1 : 1;
    }
    return sign(static_cast<std::int64_t>(a.size()) - static_cast<std::int64_t>(b.size()));
}

std::string_view withoutTrailingBlanks(std::string_view text)
{
    // A text of blanks alone becomes empty and so equals '' under RTRIM.
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return text;
}

// NOCASE: A-Z folded, byte by byte over the shorter length, stopping at a NUL byte of `a`; when
// nothing told them apart, the lengths do.
int compareNoCase(std::string_view a, std::string_view b)
{
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        // Unsigned, so that bytes from 0x80 up sort after ASCII, as memcmp has them.
        const auto x = static_cast<unsigned char>(asciiLower(a[i]));
        const auto y = static_cast<unsigned char>(asciiLower(b[i]));
        // "a\0b" and "A\0c" stop at the shared NUL and are equal, both being 3 long; "a\0z"
        // precedes "a\0bc" by length, although z follows b.
        if (x == 0 || x != y) {
            if (x != y)
                return x < y ? -1 : 1;
            break; // a NUL byte in both: the rest is not compared
        }
    }
    return sign(static_cast<std::int64_t>(a.size()) - static_cast<std::int64_t>(b.size()));
}

int compareTexts(std::string_view a, std::string_view b, Collation collation)
{
    switch (collation) {
    case Collation::Binary:
        return compareBytes(a, b);
    case Collation::NoCase:
        return compareNoCase(a, b);
    case Collation::RTrim:
        return compareBytes(withoutTrailingBlanks(a), withoutTrailingBlanks(b));
    }
    return compareBytes(a, b);
}

// Copies the bytes in the machine's own order, so keys serve tests of equality, not sorting.
template <typename T>
void appendPlain(std::string &out, T value)
{
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out.append(bytes, sizeof(T));
}

void appendSized(std::string &out, char tag, std::size_t size)
{
    out += tag;
    appendPlain(out, static_cast<std::uint32_t>(size)); // a value holds under 2^31 bytes
}

// The bytes of a text that the collation compares, and whether A-Z fold: NOCASE compares up to
// and with the first NUL byte (the length does the rest), RTRIM without the trailing blanks.
std::string_view comparedText(std::string_view text, Collation collation)
{
    if (collation == Collation::RTrim)
        return withoutTrailingBlanks(text);
    if (collation == Collation::NoCase) {
        // The NUL stays in: a key records the full length, so the NUL is what shows that the bytes
        // end early.
        if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos)
            return text.substr(0, nul + 1);
    }
    return text;
}

} // namespace

std::optional<Collation> builtInCollation(std::string_view name)
{
    if (equalsIgnoringAsciiCase(name, "BINARY"))
        return Collation::Binary;
    if (equalsIgnoringAsciiCase(name, "NOCASE"))
        return Collation::NoCase;
    if (equalsIgnoringAsciiCase(name, "RTRIM"))
        return Collation::RTrim;
    return std::nullopt;
}

int compareValues(const ColumnView &a, const ColumnView &b, Collation collation)
{
    const int rankA = classRank(a.type);
    const int rankB = classRank(b.type);
    if (rankA != rankB)
        return rankA < rankB ? -1 : 1;
    // Integer and real share a rank, so the two types may still differ here; compareNumbers looks
    // at both.
    switch (a.type) {
    case StorageClass::Null:
        return 0;
    case StorageClass::Integer:
    case StorageClass::Real:
        return compareNumbers(a, b);
    case StorageClass::Text:
        return compareTexts(a.bytes, b.bytes, collation);
    case StorageClass::Blob:
        return compareBytes(a.bytes, b.bytes);
    }
    return 0;
}

int compareValues(const Value &a, const Value &b, Collation collation)
{
    return compareValues(viewOf(a), viewOf(b), collation);
}

void appendComparable(const ColumnView &value, Collation collation, std::string &out)
{
    switch (value.type) {
    case StorageClass::Null:
        out += kNull;
        return;
    case StorageClass::Integer:
        out += kInteger;
        appendPlain(out, value.integer);
        return;
    case StorageClass::Real:
        // An integral real within the 64-bit range equals exactly one integer; -0.0 is 0.
        if (value.real >= -9223372036854775808.0 && value.real < 9223372036854775808.0) {
            // 3.0 becomes 3 and converts back unchanged, so it shares the key of integer 3; 3.5
            // comes back as 3.0 and stays a real.
            const auto integer = static_cast<std::int64_t>(value.real);
            if (static_cast<double>(integer) == value.real) {
                out += kInteger;
                appendPlain(out, integer);
                return;
            }
        }
        out += kReal;
        appendPlain(out, value.real);
        return;
    case StorageClass::Text: {
        // The length counts under NOCASE even where the bytes stop counting.
        const std::string_view compared = comparedText(value.bytes, collation);
        // RTRIM records the trimmed length, so that "a" and "a  " get one key.
        appendSized(out, kText, collation == Collation::NoCase ? value.bytes.size() : compared.size());
        if (collation == Collation::NoCase) {
            for (const char c : compared)
                out += asciiLower(c);
        } else {
            out += compared;
        }
        return;
    }
    case StorageClass::Blob:
        appendSized(out, kBlob, value.bytes.size());
        out += value.bytes;
        return;
    }
}

std::uint64_t orderPrefix(const ColumnView &value, Collation collation)
{
    std::uint64_t storageClass = 0;
    std::uint64_t prefix = 0;
    switch (value.type) {
    case StorageClass::Null:
        break;
    case StorageClass::Integer:
    case StorageClass::Real: {
        // Rounding an integer to the nearest real keeps the order, ties aside.
        const double number = value.type == StorageClass::Integer ? static_cast<double>(value.integer) : value.real;
        // Both zeros must give one prefix; the sign bit of -0.0 would otherwise place it below
        // 0.0.
        const auto bits = std::bit_cast<std::uint64_t>(number == 0 ? 0.0 : number);
        storageClass = 1;
        // The bits of a double grow with its magnitude. Setting the top bit lifts positives above
        // negatives, and inverting negatives reverses their order: -2.0, -1.0 and 1.0 begin with
        // 0x3FFF, 0x400F and 0xBFF0.
        prefix = bits >> 63 ? ~bits : bits | (std::uint64_t{1} << 63);
        break;
    }
    case StorageClass::Text:
    case StorageClass::Blob: {
        // Bytes after a NUL must not count under NOCASE: they would put "a\0z" above "a\0bc",
        // against compareNoCase.
        const std::string_view bytes =
            value.type == StorageClass::Text ? comparedText(value.bytes, collation) : value.bytes;
        const bool fold = value.type == StorageClass::Text && collation == Collation::NoCase;
        // The first byte lands highest, so comparing the integers compares the bytes in order.
        // Zero padding keeps a shorter text from passing a longer one that it starts; "ab" and
        // "ab\0" tie.
        for (std::size_t i = 0; i < 8; ++i) {
            const char c = i < bytes.size() ? bytes[i] : '\0';
            prefix = prefix << 8 | static_cast<unsigned char>(fold ? asciiLower(c) : c);
        }
        storageClass = value.type == StorageClass::Text ? 2 : 3;
        break;
    }
    }
    // The class takes the top two bits and the prefix loses its lowest two, so values that differ
    // only there, or after the eighth byte, tie and need compareValues.
    return storageClass << 62 | prefix >> 2;
}

ColumnView viewOf(const Value &value)
{
    ColumnView view;
    // NULL matches no branch and keeps the view's default type.
    if (const auto *integer = std::get_if<std::int64_t>(&value)) {
        view.type = StorageClass::Integer;
        view.integer = *integer;
    } else if (const auto *real = std::get_if<double>(&value)) {
        view.type = StorageClass::Real;
        view.real = *real;
    } else if (const auto *text = std::get_if<std::string>(&value)) {
        view.type = StorageClass::Text;
        view.bytes = *text;
    } else if (const auto *blob = std::get_if<Blob>(&value)) {
        view.type = StorageClass::Blob;
        view.bytes = std::string_view(reinterpret_cast<const char *>(blob->bytes.data()), blob->bytes.size());
    }
    return view;
}

} // namespace rowsifter::db
