#pragma once
// Every write of a file in the shell process, the page's and the data service's alike, goes
// through here: one lock per path, the version check and the replacement under it as one step,
// and a temp file of the write's own that never outlives a failure.
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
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
    // Create the target's missing folders. The page's writes do not: a project folder that was
    // removed must not come back empty because of a save.
    bool make_folders = true;
};

// A file's version as writers compare it: "<size>-<mtime ns>-<SHA-256 hex>". Opaque to callers,
// who only compare it for equality or pass it back.
using FileTag = std::string;

// What a conditional write requires to find: whatever is there, no file, some file, or one
// version.
struct Expectation {
    enum class Kind { any, absent, present, version };
    Kind kind = Kind::any;
    FileTag tag;

    static Expectation anything() { return {}; }
    static Expectation no_file() { return {Kind::absent, {}}; }
    static Expectation some_file() { return {Kind::present, {}}; }
    static Expectation at(FileTag tag) { return {Kind::version, std::move(tag)}; }
};

struct WriteOutcome {
    // True only when the file holds exactly the bytes written; false: nothing was written.
    bool written = false;
    // The file's version afterwards; none when there is no file.
    std::optional<FileTag> tag;
};

// Held while a path is read or written; every writer of the process takes the same one for the
// same file, whichever way it names it.
class PathLock {
  public:
    explicit PathLock(const std::filesystem::path& path);

  private:
    std::shared_ptr<std::mutex> mutex_;
    std::unique_lock<std::mutex> held_;
};

// The version of the file as it is now; none when it does not exist. Takes no lock.
Result<std::optional<FileTag>> file_tag(const std::filesystem::path& path);

struct TaggedBytes {
    std::string bytes;
    FileTag tag;
};
// The whole file with the tag of exactly these bytes, read under the path's lock.
Result<TaggedBytes> read_tagged(const std::filesystem::path& path);

// Under the path's lock: when the file is as `expected`, writes `bytes` to a temp file of this
// write's own in the same folder ("<name>.<16 hex>.tmp"), syncs it and renames it over the
// target (the target never goes missing in between), then syncs the folder. When the file is not
// as expected nothing is written and the answer carries its current version. A failure removes
// the temp file; "written" is answered only when the target holds the bytes.
std::expected<WriteOutcome, WriteFailure> write_if(const std::filesystem::path& path,
                                                   std::string_view bytes,
                                                   const Expectation& expected,
                                                   const ReplaceOptions& options = {});

// The unconditional form: whatever was there is replaced.
std::expected<void, WriteFailure> replace_file(const std::filesystem::path& path,
                                               std::string_view bytes,
                                               const ReplaceOptions& options = {});

// The same with the system's error text as the failure; no side file stays behind.
Status atomic_write(const std::filesystem::path& path, std::string_view bytes);

// Whether a file name is a temp file of a write: "<name>.<16 hex>.tmp", or the fixed
// "<name>.tmp" of earlier versions. Answers the target's name, or none.
std::optional<std::string> temp_target(std::string_view file_name);

// Removes, from the folder itself, the temp files of JSON files that a write killed half-way
// left behind, taking each target's lock so that a write under way keeps its own. Answers how
// many were removed; a folder that cannot be listed removes none.
std::size_t remove_crash_temps(const std::filesystem::path& folder);

} // namespace kelbo
