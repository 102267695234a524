#include "common/json_out.h"

#include <charconv>
#include <cmath>

namespace kelbo {

namespace {
template <class F> std::string shortest(F value) {
    if (!std::isfinite(value)) return "null";
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    std::string text(buf, end);
    // Keep a float recognisable as one: "3" becomes "3.0", as JSON writers of floats do.
    if (text.find_first_of(".eE") == std::string::npos) text += ".0";
    return text;
}
} // namespace

std::string json_number(double value) { return shortest(value); }
std::string json_number(float value) { return shortest(value); }

std::string json_f32_array(std::span<const float> values) {
    std::string out = "[";
    for (size_t i = 0; i < values.size(); ++i) {
        if (i) out += ',';
        out += shortest(values[i]);
    }
    out += ']';
    return out;
}

} // namespace kelbo
