#include "lib/page_assets.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <mutex>

#include <brotli/decode.h>
#include <sys/mman.h>
#include <unistd.h>

#include "common/percent_decode.h"

namespace kelbo::assets {

// An asset's bytes are shared while someone holds them (a response still being read) and freed
// afterwards: the web view keeps what it loaded in its own cache, and a copy of the page's
// scripts kept here for the whole session was megabytes of the shell's memory for nothing.
struct PageAssetSet::Slot {
    std::mutex lock;
    std::weak_ptr<const std::string> bytes;
};

PageAssetSet::PageAssetSet(std::span<const EmbeddedAsset> table)
    : table_(table), slots_(std::make_shared<std::vector<Slot>>(table.size())) {}


namespace {

// The compressed stream lies in the program's file: once read, its pages are let go from the
// process (they stay in the system's file cache and come back if read again) rather than
// counting as its memory for the whole session.
void release_pages(const unsigned char* begin, const unsigned char* end) {
    static const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    auto from = (reinterpret_cast<uintptr_t>(begin) + page - 1) & ~(page - 1);
    auto to = reinterpret_cast<uintptr_t>(end) & ~(page - 1);
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
}

std::shared_ptr<const std::string> decompress(const EmbeddedAsset& asset) {
    auto out = std::make_shared<std::string>();
    out->resize(asset.raw_size);
    size_t decoded = asset.raw_size;
    auto rc = BrotliDecoderDecompress(static_cast<size_t>(asset.end - asset.begin), asset.begin,
                                      &decoded, reinterpret_cast<uint8_t*>(out->data()));
    if (rc != BROTLI_DECODER_RESULT_SUCCESS || decoded != asset.raw_size) return nullptr;
    release_pages(asset.begin, asset.end);
    return out;
}

bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

bool starts_with_ci(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
    return true;
}

std::optional<std::string> sniff(std::string_view b) {
    auto has = [&](size_t at, std::string_view sig) {
        return b.size() >= at + sig.size() && b.substr(at, sig.size()) == sig;
    };
    if (has(0, "\x89PNG\r\n\x1a\n")) return "image/png";
    if (has(0, "\xff\xd8\xff")) return "image/jpeg";
    if (has(0, "GIF87a") || has(0, "GIF89a")) return "image/gif";
    if (has(0, "RIFF") && has(8, "WEBP")) return "image/webp";
    if (has(0, "RIFF") && has(8, "WAVE")) return "audio/x-wav";
    if (has(0, std::string_view("\x00\x00\x01\x00", 4))) return "image/x-icon";
    if (has(0, "%PDF-")) return "application/pdf";
    if (has(0, "PK\x03\x04")) return "application/zip";
    if (has(0, std::string_view("\x00" "asm", 4))) return "application/wasm";
    if (has(0, "wOFF")) return "font/woff";
    if (has(0, "wOF2")) return "font/woff2";
    if (has(4, "ftyp")) return "video/mp4";
    if (has(0, "\x1a\x45\xdf\xa3")) return "video/webm";
    if (has(0, "ID3")) return "audio/mpeg";
    if (has(0, "OggS")) return "audio/ogg";
    // HTML text: optional white space, then a recognisable opening tag.
    size_t i = 0;
    while (i < b.size() && (b[i] == ' ' || b[i] == '\t' || b[i] == '\r' || b[i] == '\n')) ++i;
    std::string_view rest = b.substr(i);
    for (std::string_view tag : {"<!doctype html", "<html", "<head", "<body", "<script"})
        if (starts_with_ci(rest, tag)) return "text/html";
    return std::nullopt;
}

} // namespace

std::string asset_mime_type(std::string_view requested_path, std::string_view bytes) {
    if (!ends_with(requested_path, ".svg"))
        if (auto sniffed = sniff(bytes)) return *sniffed;
    auto slash = requested_path.rfind('/');
    std::string_view name =
        slash == std::string_view::npos ? requested_path : requested_path.substr(slash + 1);
    auto dot = name.rfind('.');
    std::string_view ext = dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> table{{
        {"css", "text/css"},
        {"less", "text/css"},
        {"sass", "text/css"},
        {"styl", "text/css"},
        {"csv", "text/csv"},
        {"html", "text/html"},
        {"ico", "image/vnd.microsoft.icon"},
        {"js", "text/javascript"},
        {"mjs", "text/javascript"},
        {"json", "application/json"},
        {"jsonld", "application/ld+json"},
        {"mp4", "video/mp4"},
        {"rtf", "application/rtf"},
        {"svg", "image/svg+xml"},
        {"txt", "text/plain"},
        {"bin", "application/octet-stream"},
    }};
    for (auto& [e, type] : table)
        if (e == ext) return std::string(type);
    return "text/html";
}

std::shared_ptr<const std::string> PageAssetSet::get_page_asset(std::string_view key) const {
    for (size_t i = 0; i < table_.size(); ++i) {
        if (key != table_[i].key) continue;
        Slot& slot = (*slots_)[i];
        std::lock_guard hold(slot.lock);
        auto bytes = slot.bytes.lock();
        if (!bytes) {
            bytes = decompress(table_[i]);
            slot.bytes = bytes;
        }
        return bytes;
    }
    return nullptr;
}

std::optional<ResolvedAsset> PageAssetSet::resolve_page_asset(std::string_view raw) const {
    std::string_view trimmed = raw;
    if (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);
    std::string path = percent_decode(trimmed);
    if (!path.empty() && path.front() == '/') path.erase(0, 1);
    if (path.empty()) path = "index.html";

    // The key is built from the path's parts, so "assets//x.js" and "./x.js" name what they mean.
    std::string key;
    for (std::size_t at = 0; at <= path.size();) {
        std::size_t end = path.find('/', at);
        if (end == std::string::npos) end = path.size();
        std::string_view part(path.data() + at, end - at);
        if (!part.empty() && part != ".") {
            key += '/';
            key += part;
        }
        at = end + 1;
    }
    if (key.empty()) key = "/index.html";
    for (const std::string& candidate :
         {key, key + ".html", key + "/index.html", std::string("/index.html")}) {
        if (auto bytes = get_page_asset(candidate)) {
            return ResolvedAsset{bytes, asset_mime_type(path, *bytes)};
        }
    }
    return std::nullopt;
}

} // namespace kelbo::assets
