#pragma once
#include <cstddef>

namespace kelbo::assets {

// One compiled-in file of the front end: a raw Brotli stream under its request key.
struct EmbeddedAsset {
    const char* key;  // "/" + path relative to the build output, e.g. "/assets/index-abc.js"
    const unsigned char* begin;
    const unsigned char* end;
    std::size_t raw_size;
};

// Defined by the generated source that is linked into the program.
extern const EmbeddedAsset kEmbeddedAssets[];
extern const std::size_t kEmbeddedAssetCount;

} // namespace kelbo::assets
