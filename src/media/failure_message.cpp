#include "media/failure_message.h"

#include <algorithm>
#include <vector>

#include "media/media_texts.h"
#include "media/utf8_text.h"

namespace kelbo::media {

namespace {

struct KnownCause {
    std::string_view fragment;
    const char* message;
};

// Tried in this order; the first fragment found decides.
constexpr KnownCause kKnownCauses[] = {
    {"no such file or directory", texts::kMissingFileOrDir},
    {"permission denied", texts::kNoPermission},
    {"invalid data found when processing input", texts::kUnrecognisedFormat},
    {"matches no streams", texts::kNoUsableStream},
    {"does not contain any stream", texts::kNoUsableStream},
    {"at least one output file must be specified", texts::kNothingToWrite},
};

constexpr std::size_t kMaxDetail = 280;

} // namespace

std::string ffmpeg_failure_message(std::string_view text) {
    // The fragments are ASCII and no other character lowercases into an ASCII letter they
    // use, so ASCII lowercasing finds exactly what full Unicode lowercasing would.
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    for (const auto& cause : kKnownCauses)
        if (lower.find(cause.fragment) != std::string::npos)
            return cause.message;

    std::vector<std::string_view> lines;
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t nl = text.find('\n', start);
        std::string_view line = text.substr(start, nl == std::string_view::npos ? nl : nl - start);
        if (nl != std::string_view::npos && !line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        if (nl == std::string_view::npos)
            break;
        start = nl + 1;
    }
    std::string_view detail;
    for (auto it = lines.rbegin(); it != lines.rend() && detail.empty(); ++it)
        detail = trim_unicode_space(*it);
    if (detail.empty())
        detail = texts::kUnknownError;
    return std::string(texts::kFailedPrefix) + std::string(first_code_points(detail, kMaxDetail));
}

} // namespace kelbo::media
