#pragma once
#include <expected>
#include <filesystem>
#include <string_view>

#include "common/result.h"

namespace kelbo {

// The step at which a replacement stopped, with the system's error number.
enum class WriteStep { make_folder, write_temp, replace, commit };
struct WriteFailure {
    WriteStep step;
    int code;
};

struct ReplaceOptions {
    // Copy the previous content to "<name>.bak" first; a failed copy is ignored.
    bool keep_backup = false;
    // Leave "<name>.tmp" on disk when the replacement fails, instead of removing it.
    bool keep_temp_on_failure = false;
};

// Writes a file so that a crash or a power cut at any moment leaves either the old or the new
// content: parent folders are created, "<name>.tmp" is written and synced, then renamed over the
// target in one step (the target never goes missing in between), and the folder is synced so
// that the rename itself survives. A folder in the target's place is never replaced.
std::expected<void, WriteFailure> replace_file(const std::filesystem::path& path,
                                               std::string_view bytes,
                                               const ReplaceOptions& options = {});

// The same with the system's error text as the failure; no side file stays behind.
Status atomic_write(const std::filesystem::path& path, std::string_view bytes);

} // namespace kelbo
