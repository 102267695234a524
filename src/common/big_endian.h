#pragma once
// Reading unsigned numbers stored most significant byte first, as media containers store them.
#include <cstddef>
#include <cstdint>

namespace kelbo {

inline std::uint64_t read_big_endian(const std::uint8_t* p, std::size_t bytes) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < bytes; ++i)
        value = value << 8 | p[i];
    return value;
}

} // namespace kelbo
