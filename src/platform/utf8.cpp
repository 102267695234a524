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

} // namespace kelbo::platform
