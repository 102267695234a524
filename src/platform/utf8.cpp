#include "platform/utf8.h"

namespace kelbo::platform {

std::optional<CodePoint> decode_utf8_at(std::string_view text, std::size_t pos) {
    if (pos >= text.size())
        return std::nullopt;
    auto lead = static_cast<unsigned char>(text[pos]);
    std::size_t extra;
    std::uint32_t cp;
    if (lead < 0x80)
        return CodePoint{lead, 1};
    if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        cp = lead & 0x07;
    } else {
        return std::nullopt;
    }
    if (text.size() - pos <= extra)
        return std::nullopt;
    for (std::size_t k = 1; k <= extra; ++k) {
        auto c = static_cast<unsigned char>(text[pos + k]);
        if ((c & 0xC0) != 0x80)
            return std::nullopt;
        cp = (cp << 6) | (c & 0x3F);
    }
    static constexpr std::uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return std::nullopt;
    return CodePoint{cp, extra + 1};
}

bool is_valid_utf8(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto cp = decode_utf8_at(text, pos);
        if (!cp)
            return false;
        pos += cp->length;
    }
    return true;
}

bool is_unicode_white_space(std::uint32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

namespace {

// Length of the white-space character at `pos`, 0 when there is none.
std::size_t space_at(std::string_view text, std::size_t pos) {
    auto cp = decode_utf8_at(text, pos);
    return cp && is_unicode_white_space(cp->value) ? cp->length : 0;
}

// Length of the white-space character that ends just before `end`, 0 when there is none.
std::size_t space_before(std::string_view text, std::size_t end) {
    for (std::size_t len = 1; len <= 4 && len <= end; ++len) {
        auto cp = decode_utf8_at(text, end - len);
        if (cp && cp->length == len)
            return is_unicode_white_space(cp->value) ? len : 0;
    }
    return 0;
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

} // namespace kelbo::platform
