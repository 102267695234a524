#include "datasrv/text_rules.h"

#include <limits>

#include "platform/utf8.h"

namespace kelbo::datasrv {

bool is_unicode_space(std::uint32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

std::string_view trim_space(std::string_view text) {
    std::size_t first = text.size(), last = 0, pos = 0;
    while (pos < text.size()) {
        auto cp = platform::decode_utf8_at(text, pos);
        std::size_t len = cp ? cp->length : 1;
        if (!cp || !is_unicode_space(cp->value)) {
            if (first == text.size())
                first = pos;
            last = pos + len;
        }
        pos += len;
    }
    if (first == text.size())
        return {};
    return text.substr(first, last - first);
}

std::optional<std::uint64_t> parse_u64(std::string_view text) {
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        if (auto cp = platform::decode_utf8_at(bytes, pos)) {
            out.append(bytes.substr(pos, cp->length));
            pos += cp->length;
        } else {
            out.append("\xEF\xBF\xBD");
            ++pos;
        }
    }
    return out;
}

} // namespace kelbo::datasrv
