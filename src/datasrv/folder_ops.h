#pragma once
// Everything the data service does on disk: the check that turns a phone's relative path into a
// path inside a project folder, file replacement with a kept backup, new project folders, record
// identifiers and ranged reads for media streaming. Failures are the texts sent to the phone.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/atomic_write.h"
#include "common/result.h"
#include "datasrv/file_slice.h"

namespace kelbo::datasrv {

// The folder joined with the pieces of `rel`. Refused: NUL, '\', ':', a "." or ".." piece, and
// any path that reaches outside the folder through a symbolic link (or a link that leads
// nowhere), since the phone must never see past its project.
Result<std::filesystem::path> resolve_project_path(const std::filesystem::path& folder,
                                                   std::string_view rel);

// Replaces the file through a temp file of its own (synced, then renamed over the target), keeping
// a copy of the previous version in "<name>.bak" until the next write, under the lock of the path
// that the page's writes take too; only when the file is as `expected`, else nothing is written
// or made. With a `project` folder, that folder must exist (else the answer is
// texts::project_folder_gone) and only folders below it are made.
Result<WriteOutcome> conditional_write(const std::filesystem::path& target, std::string_view bytes,
                                       const Expectation& expected,
                                       const std::filesystem::path& project);
// The same whatever the file holds, making any missing folder.
Status atomic_write(const std::filesystem::path& target, std::string_view bytes);

// A name that can stand as a folder name, never empty: at most 80 characters and 255 bytes.
std::string folder_safe_name(std::string_view name);

// JSON as the service writes it: compact, invalid UTF-8 replaced rather than thrown on.
std::string json_text(const nlohmann::json& value);
// A folder under `parent` that did not exist when tested; a suffix that tells it apart from
// existing ones never takes its name past 255 bytes.
std::filesystem::path unique_project_folder(const std::filesystem::path& parent,
                                            const std::string& name);

std::uint64_t now_millis();
std::string new_record_id(std::uint64_t ms);

Status create_project_skeleton(const std::filesystem::path& folder, const std::string& project_id,
                               const std::string& canvas_id, const std::string& name,
                               std::uint64_t ms);

// Whole-file answers above this size are refused; an applied range is cut to kRangeLimit bytes
// (a shorter 206 answer, which clients follow up from where it ends).
inline constexpr std::uint64_t kWholeReadLimit = 64ull * 1024 * 1024;
inline constexpr std::uint64_t kRangeLimit = 8ull * 1024 * 1024;

// What a read answers: a slice of a regular file, or the bytes of anything else.
struct FileAnswer {
    std::optional<FileSlice> slice;
    std::string bytes;
    std::optional<std::string> content_range; // "bytes {start}-{end}/{size}" when a range applied
};
Result<FileAnswer> open_file_range(const std::filesystem::path& path,
                                   const std::optional<std::string>& range);
Result<FileAnswer> open_whole_file(const std::filesystem::path& path);

// The same read into memory.
struct FileRange {
    std::string bytes;
    std::optional<std::string> content_range;
};
Result<FileRange> read_file_range(const std::filesystem::path& path,
                                  const std::optional<std::string>& range);
Result<std::string> read_whole_file(const std::filesystem::path& path);

} // namespace kelbo::datasrv
