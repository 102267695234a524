#pragma once
// The compiled-in front end: the page the program ships with and falls back to.
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/page_assets_table.h"

namespace kelbo::assets {

struct ResolvedAsset {
    std::shared_ptr<const std::string> bytes;
    std::string mime;
};

class PageAssetSet {
  public:
    explicit PageAssetSet(std::span<const EmbeddedAsset> table);
    // The table linked into the program.
    static PageAssetSet embedded();

    // The bytes of the asset under exactly `key`, decompressed once for as long as any caller
    // holds them; none when absent or when the stream is corrupt.
    std::shared_ptr<const std::string> get_page_asset(std::string_view key) const;
    std::span<const EmbeddedAsset> entries() const { return table_; }

    // The lookup of the page scheme: trailing "/" dropped, percent-decoded, then the path,
    // path + ".html", path + "/index.html" and "index.html" in turn.
    std::optional<ResolvedAsset> resolve_page_asset(std::string_view path) const;

  private:
    struct Slot;
    std::span<const EmbeddedAsset> table_;
    std::shared_ptr<std::vector<Slot>> slots_;
};

// Content type of a compiled-in asset: a recognised file signature first (unless the path ends in
// ".svg"), then the path's extension.
std::string asset_mime_type(std::string_view requested_path, std::string_view bytes);

} // namespace kelbo::assets
