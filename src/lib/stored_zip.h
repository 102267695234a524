#pragma once
// The resource-pack archive: a ZIP whose entries are all stored uncompressed. Only the local
// headers are walked, from offset 0; the central directory is never read.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "common/result.h"

namespace kelbo {

struct StoredZipLimits {
    std::size_t max_entries = 5000;
    std::uint64_t max_total_bytes = 0x20000000; // 512 MiB over all size fields
};

// Unpacks `archive` (held whole in memory) below the existing folder `destination`. Entry names
// are checked component by component, and folders are opened without following links, so no
// entry can land outside `destination`. What was written before a refusal stays; the caller
// deletes the destination on failure.
Status extract_stored_zip(std::string_view archive, const std::filesystem::path& destination,
                          const StoredZipLimits& limits = {});

} // namespace kelbo
