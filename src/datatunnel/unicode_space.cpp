#include "datatunnel/unicode_space.h"

#include "platform/utf8.h"

namespace kelbo::datatunnel {

namespace {

// Length of the white-space character at `pos`, 0 when there is none.
std::size_t space_at(std::string_view text, std::size_t pos) {
    auto cp = platform::decode_utf8_at(text, pos);
    return cp && platform::is_unicode_white_space(cp->value) ? cp->length : 0;
}

std::size_t char_length(std::string_view text, std::size_t pos) {
    auto cp = platform::decode_utf8_at(text, pos);
    return cp ? cp->length : 1;
}

} // namespace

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
