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
#include <vector>

#include "common/result.h"

namespace kelbo {

// The step at which a replacement stopped, with the system's error number.
// `missing_root`: the folder that the write's folders may be made in does not exist.
enum class WriteStep { make_folder, missing_root, write_temp, replace, commit };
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
    // When set, only folders below this one are made, and it must exist already.
    std::filesystem::path folders_below = {};
};

// A file's version as writers compare it: "<size>-<mtime ns>-<SHA-256 hex>". Opaque to callers,
// who only compare it for equality or pass it back.
using FileTag = std::string;

// A set of versions as a request names them: every version of an existing file ("*"), or some.
struct TagSet {
    bool any = false;
    std::vector<FileTag> tags;

    bool holds(const std::optional<FileTag>& now) const;
};

// What a conditional write requires to find: whatever is there, no file, some file, one
// version, or the two lists of an HTTP request: the file must be one of `match` (when given)
// and none of `none_match` (when given).
struct Expectation {
    enum class Kind { any, absent, present, version, lists };
    Kind kind = Kind::any;
    FileTag tag;
    std::optional<TagSet> match;
    std::optional<TagSet> none_match;

    static Expectation anything() { return {}; }
    static Expectation no_file() { return {Kind::absent, {}, {}, {}}; }
    static Expectation some_file() { return {Kind::present, {}, {}, {}}; }
    static Expectation at(FileTag tag) { return {Kind::version, std::move(tag), {}, {}}; }
    static Expectation from_lists(std::optional<TagSet> match, std::optional<TagSet> none_match) {
        return {Kind::lists, {}, std::move(match), std::move(none_match)};
    }

    // Whether a file at version `now` (none: no file) is as required.
    bool admits(const std::optional<FileTag>& now) const;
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

// Under the path's lock: when the file is as `expected`, makes its missing folders (as the
// options say), writes `bytes` to a temp file of this write's own in the same folder
// ("<name>.<16 hex>.tmp"), syncs it and renames it over the target (the target never goes
// missing in between), then syncs the folder. When the file is not as expected nothing at all
// is made or written and the answer carries its current version. A failure removes the temp
// file; "written" is answered only when the target holds the bytes. A folder sync that fails
// after the rename is logged, and the write is still answered as written: the new bytes are
// what the file holds, and a caller who retried would be refused by its own write.
std::expected<WriteOutcome, WriteFailure> write_if(const std::filesystem::path& path,
                                                   std::string_view bytes,
                                                   const Expectation& expected,
                                                   const ReplaceOptions& options = {});

// The folders from `root`, which must exist (else `missing_root`), down to `folder`, made one by
// one and answered in that order; nothing at or above `root` is ever made.
using MadeFolders = std::vector<std::filesystem::path>;
std::expected<MadeFolders, WriteFailure> make_folders_below(const std::filesystem::path& root,
                                                            const std::filesystem::path& folder);

// Under the path's lock: when the file is as `expected`, removes it ("written" then means
// removed). The failure is the system's error number.
std::expected<WriteOutcome, int> remove_if(const std::filesystem::path& path,
                                           const Expectation& expected);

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

// Tests put a failing folder sync in place here (answering an error number, 0 for success);
// nullptr puts the real one back.
using FolderSync = int (*)(const std::filesystem::path& folder);
void set_folder_sync_for_tests(FolderSync sync);

} // namespace kelbo
