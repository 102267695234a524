#include "common/mime.h"

#include <array>
#include <utility>

namespace kelbo {

namespace {
constexpr std::array<std::pair<std::string_view, std::string_view>, 28> kTable{{
    {"html", "text/html; charset=utf-8"},
    {"htm", "text/html; charset=utf-8"},
    {"js", "text/javascript; charset=utf-8"},
    {"mjs", "text/javascript; charset=utf-8"},
    {"css", "text/css; charset=utf-8"},
    {"json", "application/json; charset=utf-8"},
    {"map", "application/json; charset=utf-8"},
    {"txt", "text/plain; charset=utf-8"},
    {"svg", "image/svg+xml"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"ico", "image/x-icon"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"ttf", "font/ttf"},
    {"otf", "font/otf"},
    {"wasm", "application/wasm"},
    {"mp4", "video/mp4"},
    {"webm", "video/webm"},
    {"mp3", "audio/mpeg"},
    {"wav", "audio/wav"},
    {"glb", "model/gltf-binary"},
    {"gltf", "model/gltf+json"},
    {"hdr", "image/vnd.radiance"},
    {"", "application/octet-stream"},
}};
constexpr std::string_view kDefault = "application/octet-stream";
} // namespace

std::string_view mime_for_extension(std::string_view path) {
    auto slash = path.find_last_of("/\\");
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name == "..") return kDefault;
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return kDefault;
    std::string ext(name.substr(dot + 1));
    if (ext.empty()) return kDefault;
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (auto& [key, type] : kTable)
        if (!key.empty() && key == ext) return type;
    return kDefault;
}

} // namespace kelbo
