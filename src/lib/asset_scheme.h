#pragma once
// The scheme through which the page shows local media files: asset://localhost/<percent-encoded
// absolute path>. Byte ranges are answered so that audio and video can seek.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/unique_fd.h"

namespace kelbo {

inline constexpr std::string_view kAssetScheme = "asset";
// The most one 206 answer carries; the media player asks again for what follows.
inline constexpr std::size_t kAssetRangeLimit = 4 * 1024 * 1024;
// The only page that may read these answers from script.
inline constexpr std::string_view kAssetPageOrigin = "kelbo://localhost";

struct AssetAnswer {
    int status = 200;
    std::string mime;
    std::string body;
    // Besides the content type and length, which the host sets from `mime` and `body` (or
    // `file_size`).
    std::vector<std::pair<std::string, std::string>> headers;
    // With WholeFile::open, a 200 answer leaves `body` empty and hands over the file instead,
    // open for reading at offset 0, and its size when it was checked.
    Fd file{};
    std::uint64_t file_size = 0;
};

// How a whole-file (200) answer carries the file: read into `body`, or open in `file` for the
// caller to stream. Byte ranges are always read, as they are short (kAssetRangeLimit).
enum class WholeFile { read, open };

// `uri_path` is the path of the request URL without query or fragment, e.g.
// "/%2Fhome%2Fme%2Fclip.mp4" or "/home/me/clip.mp4"; `range_header` is the request's "Range"
// header, empty when it has none.
AssetAnswer serve_asset_request(std::string_view uri_path, std::string_view range_header,
                                WholeFile whole = WholeFile::read);

} // namespace kelbo
