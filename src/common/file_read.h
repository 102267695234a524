#pragma once
// A small file read whole through a descriptor that no helper started meanwhile can inherit
// (the standard streams open theirs without close-on-exec).
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace kelbo {

// The file's bytes; none when it cannot be opened or read, or holds more than `limit` bytes.
std::optional<std::string> read_small_file(const std::filesystem::path& file,
                                           std::size_t limit = 16 * 1024 * 1024);

} // namespace kelbo
