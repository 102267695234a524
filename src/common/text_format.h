#pragma once
// A small "{}" placeholder formatter: the toolchain's standard library has no <format> yet.
#include <sstream>
#include <string>
#include <string_view>

namespace kelbo {

namespace detail {
inline void format_into(std::ostringstream& out, std::string_view pattern) { out << pattern; }

template <class First, class... Rest>
void format_into(std::ostringstream& out, std::string_view pattern, const First& first,
                 const Rest&... rest) {
    auto at = pattern.find("{}");
    if (at == std::string_view::npos) {
        out << pattern;
        return;
    }
    out << pattern.substr(0, at) << first;
    format_into(out, pattern.substr(at + 2), rest...);
}
} // namespace detail

// Replaces each "{}" of the pattern, in order, with the next argument.
template <class... Args> std::string format_text(std::string_view pattern, const Args&... args) {
    std::ostringstream out;
    detail::format_into(out, pattern, args...);
    return out.str();
}

} // namespace kelbo
