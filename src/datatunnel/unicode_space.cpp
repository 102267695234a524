#include "datatunnel/unicode_space.h"

#include <cstdint>

#include "platform/utf8.h"

namespace kelbo::datatunnel {

namespace {

bool is_space(std::uint32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// Length of the white-space character at `pos`, 0 when there is none.
std::size_t space_at(std::string_view text, std::size_t pos) {
    auto cp = platform::decode_utf8_at(text, pos);
    return cp && is_space(cp->value) ? cp->length : 0;
}

// Length of the white-space character that ends just before `end`, 0 when there is none.
std::size_t space_before(std::string_view text, std::size_t end) {
    for (std::size_t len = 1; len <= 4 && len <= end; ++len) {
        auto cp = platform::decode_utf8_at(text, end - len);
        if (cp && cp->length == len)
            return is_space(cp->value) ? len : 0;
    }
    return 0;
}

std::size_t char_length(std::string_view text, std::size_t pos) {
    auto cp = platform::decode_utf8_at(text, pos);
    return cp ? cp->length : 1;
}

} // namespace

std::string_view trim_unicode_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t n = space_at(text, begin);
        if (n == 0)
            break;
        begin += n;
    }
    std::size_t end = text.size();
    while (end > begin) {
        std::size_t n = space_before(text, end);
        if (n == 0)
            break;
        end -= n;
    }
    return text.substr(begin, end - begin);
}

std::vector<std::string_view> split_unicode_space(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t pos = 0;
    std::size_t start = std::string_view::npos;
    while (pos < text.size()) {
        if (std::size_t n = space_at(text, pos); n > 0) {
            if (start != std::string_view::npos)
                pieces.push_back(text.substr(start, pos - start));
            start = std::string_view::npos;
            pos += n;
            continue;
        }
        if (start == std::string_view::npos)
            start = pos;
        pos += char_length(text, pos);
    }
    if (start != std::string_view::npos)
        pieces.push_back(text.substr(start));
    return pieces;
}

} // namespace kelbo::datatunnel
