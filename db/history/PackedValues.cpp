/*
 * Turns rows of values into a run of tagged bytes and back. The writer puts a one-byte tag before
 * each value; the reader takes a tag, then as many bytes as it calls for, until the input ends. No
 * count of values or rows is stored, so several appended rows read back as one flat list. Numbers
 * are copied in the machine's own byte order.
 */
#include "PackedValues.h"

#include "db/engine/DatabaseError.h"

#include <cstdint>
#include <cstring>

namespace rowsifter::db {

namespace {

// These numbers are part of the stored bytes: renumbering a tag would make existing records
// unreadable or misread.
enum Tag : char { kNull = 0, kInteger = 1, kReal = 2, kText = 3, kBlob = 4 };

template <typename T>
void appendPlain(std::string &out, T value)
{
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out.append(bytes, sizeof(T));
}

[[noreturn]] void damaged()
{
    throw DatabaseError(0, "the record of changes is damaged: a row's values cannot be read");
}

template <typename T>
T readPlain(std::string_view bytes, std::size_t &at)
{
    // `at` never passes the end of the bytes, so this subtraction cannot wrap below zero.
    if (bytes.size() - at < sizeof(T))
        damaged();
    T value;
    std::memcpy(&value, bytes.data() + at, sizeof(T));
    at += sizeof(T);
    return value;
}

} // namespace

void packValues(std::span<const ColumnView> values, std::string &out)
{
    out.clear();
    appendPackedValues(values, out);
}

void appendPackedValues(std::span<const ColumnView> values, std::string &out)
{
    for (const ColumnView &value : values) {
        switch (value.type) {
        case StorageClass::Null:
            out += kNull;
            break;
        case StorageClass::Integer:
            out += kInteger;
            appendPlain(out, value.integer);
            break;
        case StorageClass::Real:
            out += kReal;
            appendPlain(out, value.real);
            break;
        case StorageClass::Text:
        case StorageClass::Blob:
            // The text "ab" takes 7 bytes: tag, four of length, two of content. An empty text
            // takes 5 and so stays distinct from a null, which is its tag alone.
            out += value.type == StorageClass::Text ? kText : kBlob;
            appendPlain(out, static_cast<std::uint32_t>(value.bytes.size())); // the engine's values hold under 2^31 bytes
            out += value.bytes;
            break;
        }
    }
}

std::vector<Value> unpackValues(std::string_view packed)
{
    std::vector<Value> values;
    std::size_t at = 0;
    while (at < packed.size()) {
        switch (packed[at++]) {
        case kNull:
            values.emplace_back();
            break;
        case kInteger:
            values.emplace_back(readPlain<std::int64_t>(packed, at));
            break;
        case kReal:
            values.emplace_back(readPlain<double>(packed, at));
            break;
        case kText:
        case kBlob: {
            // `at` already stands past the tag, hence the step back.
            const bool text = packed[at - 1] == kText;
            const std::size_t size = readPlain<std::uint32_t>(packed, at);
            if (packed.size() - at < size)
                damaged();
            const std::string_view bytes = packed.substr(at, size);
            at += size;
            if (text)
                values.emplace_back(std::string(bytes));
            else
                values.emplace_back(Blob{std::vector<unsigned char>(bytes.begin(), bytes.end())});
            break;
        }
        default:
            damaged();
        }
    }
    return values;
}

} // namespace rowsifter::db
