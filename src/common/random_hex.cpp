#include "common/random_hex.h"

#include <random>

namespace kelbo {

std::string random_hex(int digits) {
    std::random_device rd;
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(static_cast<std::size_t>(digits));
    for (int i = 0; i < digits; ++i) out += hex[rd() & 15];
    return out;
}

} // namespace kelbo
