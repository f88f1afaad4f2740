#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace rowsifter::db {

struct Blob {
    std::vector<unsigned char> bytes;
    bool operator==(const Blob &) const = default;
    auto operator<=>(const Blob &) const = default;
};

// One value as the engine stores it: NULL (monostate), integer, real, UTF-8 text or blob.
using Value = std::variant<std::monostate, std::int64_t, double, std::string, Blob>;

inline bool isNull(const Value &value) { return std::holds_alternative<std::monostate>(value); }

// The value's plain text: decimal digits for an integer (no grouping), the shortest text that
// reads back as the same real, the text itself, the raw bytes of a blob, and "" for NULL.
std::string toText(const Value &value);

// The bytes as upper-case hex digits, "0A1B".
std::string hexDigits(const Blob &blob);

// SQL blob literal form, X'0A1B'.
std::string blobLiteral(const Blob &blob);

} // namespace rowsifter::db
