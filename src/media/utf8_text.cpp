#include "media/utf8_text.h"

#include <cstdint>

namespace kelbo::media {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool in(unsigned char b, unsigned char lo, unsigned char hi) {
    return b >= lo && b <= hi;
}

// Decodes the code point at `at` of valid UTF-8 and moves `at` past it.
char32_t next_code_point(std::string_view text, std::size_t& at) {
    auto b = static_cast<unsigned char>(text[at]);
    std::size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t k = 1; k < len && at + k < text.size(); ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(text[at + k]) & 0x3F);
    at += len;
    return cp;
}

} // namespace

std::string decode_utf8_lossy(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            out.push_back(static_cast<char>(b));
            ++i;
            continue;
        }
        std::size_t len = 0;
        unsigned char lo = 0x80, hi = 0xBF; // allowed range of the second byte
        if (in(b, 0xC2, 0xDF)) {
            len = 2;
        } else if (in(b, 0xE0, 0xEF)) {
            len = 3;
            if (b == 0xE0)
                lo = 0xA0;
            if (b == 0xED)
                hi = 0x9F;
        } else if (in(b, 0xF0, 0xF4)) {
            len = 4;
            if (b == 0xF0)
                lo = 0x90;
            if (b == 0xF4)
                hi = 0x8F;
        }
        if (len == 0) {
            out += kReplacement;
            ++i;
            continue;
        }
        std::size_t good = 1; // bytes of the sequence that are valid so far
        while (good < len && i + good < s.size()) {
            auto c = static_cast<unsigned char>(s[i + good]);
            bool ok = good == 1 ? in(c, lo, hi) : in(c, 0x80, 0xBF);
            if (!ok)
                break;
            ++good;
        }
        if (good == len) {
            out.append(s.substr(i, len));
        } else {
            out += kReplacement;
        }
        i += good;
    }
    return out;
}

std::string_view first_code_points(std::string_view text, std::size_t count) {
    std::size_t at = 0;
    for (std::size_t n = 0; n < count && at < text.size(); ++n)
        next_code_point(text, at);
    return text.substr(0, at);
}

} // namespace kelbo::media
