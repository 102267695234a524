#pragma once
// A small file read whole through a descriptor that no helper started meanwhile can inherit
// (the standard streams open theirs without close-on-exec).
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>

#include "common/unique_fd.h"

namespace kelbo {

struct OpenedForReading {
    Fd fd;
    struct stat st {};
};

// Opens an existing file to read it without waiting on what stands at the path: a named pipe,
// a device or a socket is refused at once (not_regular_code) instead of opened for a read that
// may never end; a folder answers EISDIR. The failure is the error number.
std::expected<OpenedForReading, int> open_regular_for_reading(const std::filesystem::path& path);

// The file's bytes; none when it cannot be opened or read, or holds more than `limit` bytes.
std::optional<std::string> read_small_file(const std::filesystem::path& file,
                                           std::size_t limit = 16 * 1024 * 1024);

} // namespace kelbo
