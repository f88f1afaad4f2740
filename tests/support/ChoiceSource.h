#pragma once

#include <cstddef>
#include <cstdint>

namespace rowsifter::test {

// Reads bytes as a sequence of choices, for the differential checks that build random tables
// from them (any bytes make some table): a test feeds it bytes from a fixed seed, a fuzzer its
// own.
class ChoiceSource {
public:
    ChoiceSource(const std::uint8_t *data, std::size_t size) : m_data(data), m_size(size) {}
    // A number below `count`; 0 once the bytes run out.
    unsigned pick(unsigned count)
    {
        if (count == 0 || m_at >= m_size)
            return 0;
        return m_data[m_at++] % count;
    }
    bool empty() const { return m_at >= m_size; }

private:
    const std::uint8_t *m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

} // namespace rowsifter::test
