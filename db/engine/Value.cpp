/*
 * Turns stored values into text: toText visits the variant and gives each alternative its plain
 * form, while blobLiteral wraps the digits that hexDigits makes of a blob.
 */
#include "Value.h"

#include <charconv>

namespace rowsifter::db {

namespace {

std::string realText(double real)
{
    // The shortest round-trip form of a double takes at most 24 characters, so 32 suffice;
    // std::to_chars writes no terminator, hence the end pointer bounds the string.
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, real);
    return std::string(buffer, result.ptr);
}

} // namespace

std::string toText(const Value &value)
{
    struct Visitor {
        std::string operator()(std::monostate) const { return {}; }
        std::string operator()(std::int64_t integer) const { return std::to_string(integer); }
        std::string operator()(double real) const { return realText(real); }
        std::string operator()(const std::string &text) const { return text; }
        std::string operator()(const Blob &blob) const { return {blob.bytes.begin(), blob.bytes.end()}; }
    };
    return std::visit(Visitor{}, value);
}

std::string hexDigits(const Blob &blob)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(blob.bytes.size() * 2);
    for (const unsigned char byte : blob.bytes) {
        // High half first: 0x0A gives 0, then 10, hence "0A".
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
    }
    return text;
}

std::string blobLiteral(const Blob &blob)
{
    return "X'" + hexDigits(blob) + "'";
}

} // namespace rowsifter::db
