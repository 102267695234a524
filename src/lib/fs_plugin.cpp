#include "lib/fs_plugin.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <list>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>

#include "common/atomic_write.h"
#include "common/file_copy.h"
#include "common/private_folder.h"
#include "common/sys_error.h"
#include "common/text_format.h"
#include "lib/fs_handles.h"
#include "lib/json_answer.h"
#include "lib/path_guard.h"
#include "platform/utf8.h"

namespace kelbo {

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

std::unexpected<std::string> os_failure(int code) {
    return fail(sys_error_text(code));
}
std::unexpected<std::string> os_failure() {
    return os_failure(errno);
}
// A pipe, a device or a socket is named with its path, so that the user can find it.
std::unexpected<std::string> path_failure(int code, const fs::path& path) {
    return fail(path_error_text(code, path.string()));
}

CommandAnswer answer_of(const Result<Json>& value) {
    return value ? json_answer(*value) : CommandAnswer::error(value.error());
}

std::string bad_argument(std::string_view command, std::string_view key) {
    return format_text("invalid argument `{}` for command `{}`", key, command);
}

// Named arguments ------------------------------------------------------------------------------

Result<std::string> string_arg(const Json& args, std::string_view command, const char* key) {
    if (!args.is_object() || !args.contains(key) || !args[key].is_string())
        return fail(bad_argument(command, key));
    return args[key].get<std::string>();
}

// A file's text as a view into the arguments, which outlive the command: megabytes of contents
// go to the write without another copy.
Result<std::string_view> text_arg(const Json& args, std::string_view command, const char* key) {
    if (!args.is_object())
        return fail(bad_argument(command, key));
    auto it = args.find(key);
    if (it == args.end() || !it->is_string())
        return fail(bad_argument(command, key));
    return std::string_view(it->get_ref<const std::string&>());
}

Result<bool> bool_arg(const Json& args, std::string_view command, const char* key, bool fallback) {
    if (!args.is_object() || !args.contains(key) || args[key].is_null())
        return fallback;
    if (!args[key].is_boolean())
        return fail(bad_argument(command, key));
    return args[key].get<bool>();
}

Result<std::uint64_t> count_arg(const Json& args, std::string_view command, const char* key,
                                std::optional<std::uint64_t> fallback) {
    if (!args.is_object() || !args.contains(key) || args[key].is_null()) {
        if (fallback)
            return *fallback;
        return fail(bad_argument(command, key));
    }
    const Json& v = args[key];
    if (v.is_number_unsigned())
        return v.get<std::uint64_t>();
    if (v.is_number_integer() && v.get<std::int64_t>() >= 0)
        return v.get<std::uint64_t>();
    if (v.is_number_float()) {
        double d = v.get<double>();
        if (d >= 0 && d <= 9007199254740992.0 &&
            d == static_cast<double>(static_cast<std::uint64_t>(d)))
            return static_cast<std::uint64_t>(d);
    }
    return fail(bad_argument(command, key));
}

Result<off_t> length_arg(const Json& args, std::string_view command) {
    auto len = count_arg(args, command, "len", 0);
    if (!len)
        return std::unexpected(len.error());
    if (*len > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
        return fail(bad_argument(command, "len"));
    return static_cast<off_t>(*len);
}

// The bytes of "data": the binary the host took out of the arguments, or an array of numbers.
Result<std::string> data_arg(const Json& args, std::string_view command,
                             const std::optional<std::string>& binary) {
    if (binary)
        return *binary;
    if (!args.is_object() || !args.contains("data") || !args["data"].is_array())
        return fail(bad_argument(command, "data"));
    const Json& list = args["data"];
    std::string bytes;
    bytes.reserve(list.size());
    for (const Json& v : list) {
        if (!v.is_number_integer() || v.get<std::int64_t>() < 0 || v.get<std::int64_t>() > 255)
            return fail(bad_argument(command, "data"));
        bytes.push_back(static_cast<char>(v.get<int>()));
    }
    return bytes;
}

// A page-named path: absolute, no "..", then allowed by the caller's scopes.
Result<fs::path> path_arg(const Json& args, std::string_view command, const char* key,
                          const FsAccess& access) {
    auto text = string_arg(args, command, key);
    if (!text)
        return std::unexpected(text.error());
    if (!is_plain_absolute_path(*text))
        return fail("forbidden path: " + *text);
    std::string trimmed = *text;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    fs::path path(trimmed);
    if (!access.check)
        return fail("forbidden path: " + *text);
    if (auto allowed = access.check(command, path); !allowed)
        return std::unexpected(allowed.error());
    return path;
}

Result<std::uint32_t> rid_arg(const Json& args, std::string_view command) {
    auto rid = count_arg(args, command, "rid", std::nullopt);
    if (!rid || *rid > std::numeric_limits<std::uint32_t>::max())
        return fail(bad_argument(command, "rid"));
    return static_cast<std::uint32_t>(*rid);
}

Result<std::shared_ptr<fs_handles::OpenFile>> handle_arg(const Json& args,
                                                         std::string_view command) {
    auto rid = rid_arg(args, command);
    if (!rid)
        return std::unexpected(rid.error());
    auto file = fs_handles::find(*rid);
    if (!file)
        return fail(format_text("bad resource id {}", *rid));
    return file;
}

// Disk operations ------------------------------------------------------------------------------

// Opens without waiting on what stands at the path: a named pipe, a device or a socket is
// refused at once (-1, with errno set to its not_regular_code, which os_failure() words) rather
// than opened for a read or a write that waits for a peer that may never come.
int open_retrying(const fs::path& path, int flags) {
    int fd;
    do
        fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, new_file_mode(path));
    while (fd < 0 && errno == EINTR);
    struct stat st {};
    if (fd < 0) {
        // A socket cannot be opened at all, nor a pipe without a reader for writing.
        if (int err = errno; err == ENXIO && ::stat(path.c_str(), &st) == 0 &&
                             !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
            errno = not_regular_code(st.st_mode);
        return -1;
    }
    if (::fstat(fd, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        ::close(fd);
        errno = not_regular_code(st.st_mode);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

Status write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return os_failure();
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

// Whole files travel to the page as one string of the web engine, which holds at most 2^31 - 1
// characters: a larger file could never arrive, so it is refused before anything is read.
constexpr std::uint64_t kMaxWholeFile = 0x7fffffff;

Result<std::string> read_whole(const fs::path& path) {
    int fd = open_retrying(path, O_RDONLY);
    if (fd < 0)
        return path_failure(errno, path);
    fs_handles::OpenFile file(fd);
    std::string bytes;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        if (static_cast<std::uint64_t>(st.st_size) > kMaxWholeFile)
            return os_failure(EFBIG);
        try {
            bytes.reserve(static_cast<std::size_t>(st.st_size));
        } catch (const std::bad_alloc&) {
            return os_failure(ENOMEM);
        } catch (const std::length_error&) {
            return os_failure(EFBIG);
        }
    }
    char chunk[65536];
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return os_failure();
        }
        if (n == 0)
            return bytes;
        // A file that grows while it is read, or one of no known size (a pipe, /dev/zero).
        if (bytes.size() + static_cast<std::size_t>(n) > kMaxWholeFile)
            return os_failure(EFBIG);
        try {
            bytes.append(chunk, static_cast<std::size_t>(n));
        } catch (const std::bad_alloc&) {
            return os_failure(ENOMEM);
        }
    }
}

// A whole file is replaced as the conditional write does it, under the path's lock and through
// a temp file of its own, so that it never meets another writer of the same file half-way. An
// append adds to the file in place, under the same lock.
Status write_whole(const fs::path& path, std::string_view bytes, bool append) {
    if (!append) {
        auto done = replace_file(path, bytes, {.make_folders = false});
        if (!done)
            return path_failure(done.error().code, path);
        return {};
    }
    PathLock lock(path);
    int fd = open_retrying(path, O_WRONLY | O_CREAT | O_APPEND);
    if (fd < 0)
        return path_failure(errno, path);
    auto written = write_all(fd, bytes);
    if (::close(fd) != 0 && written)
        return os_failure();
    return written;
}

Json entry_json(const fs::directory_entry& entry) {
    std::error_code ec;
    auto type = entry.symlink_status(ec).type();
    return {{"name", entry.path().filename().string()},
            {"isDirectory", type == fs::file_type::directory},
            {"isFile", type == fs::file_type::regular},
            {"isSymlink", type == fs::file_type::symlink}};
}

Json millis_or_null(bool present, const struct statx_timestamp& t) {
    if (!present)
        return nullptr;
    return static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Follows links, as the page's FileInfo describes the file a path leads to.
Result<Json> stat_json(const fs::path& path) {
    struct statx sx {};
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
        return os_failure();
    mode_t mode = sx.stx_mode;
    return Json{{"isFile", S_ISREG(mode)},
                {"isDirectory", S_ISDIR(mode)},
                {"isSymlink", S_ISLNK(mode)},
                {"size", sx.stx_size},
                {"mtime", millis_or_null(sx.stx_mask & STATX_MTIME, sx.stx_mtime)},
                // The change time, which no one can set back as the mtime can be: in
                // milliseconds with their fraction, to the nanosecond the system keeps.
                {"ctime", (sx.stx_mask & STATX_CTIME)
                              ? Json(static_cast<double>(sx.stx_ctime.tv_sec) * 1000.0 +
                                     static_cast<double>(sx.stx_ctime.tv_nsec) / 1e6)
                              : Json(nullptr)},
                {"atime", millis_or_null(sx.stx_mask & STATX_ATIME, sx.stx_atime)},
                {"birthtime", millis_or_null(sx.stx_mask & STATX_BTIME, sx.stx_btime)},
                {"readonly", (mode & 0222) == 0},
                {"fileAttributes", nullptr},
                {"dev", static_cast<std::uint64_t>(makedev(sx.stx_dev_major, sx.stx_dev_minor))},
                {"ino", sx.stx_ino},
                {"mode", mode},
                {"nlink", sx.stx_nlink},
                {"uid", sx.stx_uid},
                {"gid", sx.stx_gid},
                {"rdev", static_cast<std::uint64_t>(makedev(sx.stx_rdev_major, sx.stx_rdev_minor))},
                {"blksize", sx.stx_blksize},
                {"blocks", sx.stx_blocks}};
}

Status remove_path(const fs::path& path, bool recursive) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return os_failure();
    if (!S_ISDIR(st.st_mode)) {
        // A link is removed itself, never what it points to.
        if (::unlink(path.c_str()) != 0)
            return os_failure();
        return {};
    }
    if (!recursive) {
        if (::rmdir(path.c_str()) != 0)
            return os_failure();
        return {};
    }
    std::error_code ec;
    fs::remove_all(path, ec);
    if (ec)
        return os_failure(ec.value());
    return {};
}

// The open(2) flags for the page's open options; the combinations the system cannot express
// (nothing to do, or creating without writing) are refused as invalid.
Result<int> open_flags(const Json& args, std::string_view command) {
    bool flag[6];
    const char* keys[6] = {"read", "write", "append", "truncate", "create", "createNew"};
    for (int i = 0; i < 6; ++i) {
        auto v = bool_arg(args, command, keys[i], i == 0);
        if (!v)
            return std::unexpected(v.error());
        flag[i] = *v;
    }
    auto [reads, writes_in_place, appends, truncates, creates, creates_new] = flag;
    bool writes = writes_in_place || appends;
    if (!reads && !writes)
        return os_failure(EINVAL);
    if (!writes && (truncates || creates || creates_new))
        return os_failure(EINVAL);
    if (appends && truncates && !creates_new)
        return os_failure(EINVAL);
    int flags = reads && writes ? O_RDWR : writes ? O_WRONLY : O_RDONLY;
    if (appends)
        flags |= O_APPEND;
    if (creates_new)
        flags |= O_CREAT | O_EXCL;
    else {
        if (creates)
            flags |= O_CREAT;
        if (truncates)
            flags |= O_TRUNC;
    }
    return flags;
}

Result<Json> open_handle(const fs::path& path, int flags) {
    int fd = open_retrying(path, flags);
    if (fd < 0)
        return os_failure();
    return Json(fs_handles::add(fd));
}

Result<Json> done(const Status& status) {
    if (!status)
        return std::unexpected(status.error());
    return Json(nullptr);
}

// Commands -------------------------------------------------------------------------------------

using Args = const Json&;
using Binary = const std::optional<std::string>&;

Result<Json> cmd_exists(Args args, const FsAccess& access) {
    auto path = path_arg(args, "exists", "path", access);
    if (!path)
        return std::unexpected(path.error());
    struct stat st {};
    return Json(::stat(path->c_str(), &st) == 0);
}

Result<Json> cmd_mkdir(Args args, const FsAccess& access) {
    auto path = path_arg(args, "mkdir", "path", access);
    if (!path)
        return std::unexpected(path.error());
    auto recursive = bool_arg(args, "mkdir", "recursive", false);
    if (!recursive)
        return std::unexpected(recursive.error());
    if (*recursive) {
        std::error_code ec;
        make_folders(*path, ec);
        if (ec)
            return os_failure(ec.value());
        return Json(nullptr);
    }
    if (::mkdir(path->c_str(), new_folder_mode(*path)) != 0)
        return os_failure();
    return Json(nullptr);
}

// A file's text goes to the page as a plain string. Bytes that are not UTF-8 are refused rather
// than passed through JSON, which would replace each bad sequence without a word: the page reads
// such a file as bytes and decodes it by what it is.
CommandAnswer text_answer(std::string bytes) {
    if (platform::is_valid_utf8(bytes))
        return CommandAnswer::plain_text(std::move(bytes));
    return CommandAnswer::error(std::string(kNotUtf8Text));
}

CommandAnswer cmd_read_text_file(Args args, const FsAccess& access) {
    auto path = path_arg(args, "read_text_file", "path", access);
    if (!path)
        return CommandAnswer::error(path.error());
    auto bytes = read_whole(*path);
    if (!bytes)
        return CommandAnswer::error(bytes.error());
    return text_answer(std::move(*bytes));
}

Result<Json> cmd_write_text_file(Args args, const FsAccess& access) {
    auto path = path_arg(args, "write_text_file", "path", access);
    if (!path)
        return std::unexpected(path.error());
    auto contents = text_arg(args, "write_text_file", "contents");
    if (!contents)
        return std::unexpected(contents.error());
    auto append = bool_arg(args, "write_text_file", "append", false);
    if (!append)
        return std::unexpected(append.error());
    return done(write_whole(*path, *contents, *append));
}

Result<Json> cmd_write_file(Args args, Binary binary, const FsAccess& access) {
    auto path = path_arg(args, "write_file", "path", access);
    if (!path)
        return std::unexpected(path.error());
    auto data = data_arg(args, "write_file", binary);
    if (!data)
        return std::unexpected(data.error());
    return done(write_whole(*path, *data, false));
}

Json tag_json(const std::optional<FileTag>& tag) {
    return tag ? Json(*tag) : Json(nullptr);
}

// The text of the last version of each large file the page read or wrote whole, so that a page
// holding that version is sent only the stretch that differs from it. A handful of files, the
// most recent first: the project file and the canvases being saved.
// A file larger than any canvas is not kept: its copy would cost more memory than its reads.
constexpr std::size_t kHeldFrom = 64 * 1024;
constexpr std::size_t kHeldUpTo = 64 * 1024 * 1024;
constexpr std::size_t kHeldFiles = 8;

struct HeldText {
    std::string path;
    FileTag tag;
    std::shared_ptr<const std::string> text;
};

class HeldTexts {
  public:
    // `text` is UTF-8, as the page has it: bytes that are not reach the page replaced, and no
    // stretch of them could be applied.
    void keep(const fs::path& path, const FileTag& tag, std::string_view text) {
        if (text.size() < kHeldFrom || text.size() > kHeldUpTo) {
            forget(path);
            return;
        }
        auto copy = std::make_shared<const std::string>(text);
        std::lock_guard lock(mutex_);
        drop(path.string());
        held_.push_front({path.string(), tag, std::move(copy)});
        if (held_.size() > kHeldFiles)
            held_.pop_back();
    }
    void forget(const fs::path& path) {
        std::lock_guard lock(mutex_);
        drop(path.string());
    }
    std::shared_ptr<const std::string> at(const fs::path& path, const FileTag& tag) {
        std::lock_guard lock(mutex_);
        for (const auto& h : held_)
            if (h.path == path.string())
                return h.tag == tag ? h.text : nullptr;
        return nullptr;
    }

  private:
    void drop(const std::string& path) {
        held_.remove_if([&](const HeldText& h) { return h.path == path; });
    }
    std::mutex mutex_;
    std::list<HeldText> held_;
};

HeldTexts& held_texts() {
    static HeldTexts held;
    return held;
}

bool utf8_continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// How many UTF-16 code units the page's string of these UTF-8 bytes has: one for each lead
// byte, two for the lead of a four-byte character. Counted without branches, as files are long.
std::size_t utf16_units(std::string_view utf8) {
    std::size_t units = 0;
    for (char c : utf8) {
        auto b = static_cast<unsigned char>(c);
        units += static_cast<std::size_t>((b & 0xC0) != 0x80) + static_cast<std::size_t>(b >= 0xF0);
    }
    return units;
}

// What the file now holds against a version the page holds: the lengths of the start and the end
// both share, in the page's units, and the stretch between as it is now. Both cut at whole
// characters, so the stretch is text of its own.
struct TextChange {
    std::size_t head = 0;
    std::size_t tail = 0;
    std::size_t held = 0;
    std::string_view middle;
};

TextChange text_change(std::string_view held, std::string_view now) {
    std::size_t most = std::min(held.size(), now.size());
    std::size_t head = 0;
    while (head < most && held[head] == now[head])
        ++head;
    while (head > 0 && head < now.size() && utf8_continuation(now[head]))
        --head;
    std::size_t tail = 0;
    while (tail < most - head && held[held.size() - 1 - tail] == now[now.size() - 1 - tail])
        ++tail;
    while (tail > 0 && utf8_continuation(now[now.size() - tail]))
        --tail;
    return {utf16_units(now.substr(0, head)), utf16_units(now.substr(now.size() - tail)),
            utf16_units(held), now.substr(head, now.size() - head - tail)};
}

// `unless`: the version the caller already holds. While the file is still at it, the answer is
// its tag alone with "unchanged", and none of its bytes cross to the page: a saver holding a
// large file learns whether it may write before it sends the body.
// With `unless` and `delta` (the caller holds that version's text), a file changed since comes
// as the stretch that differs, when the text of that version is still held here.
struct TaggedRead {
    fs::path path;
    TaggedBytes read;
    bool unchanged = false;
    std::shared_ptr<const std::string> held = nullptr;
};

Result<TaggedRead> cmd_read_text_file_tagged(Args args, const FsAccess& access) {
    constexpr std::string_view command = "read_text_file_tagged";
    auto path = path_arg(args, command, "path", access);
    if (!path)
        return std::unexpected(path.error());
    std::optional<FileTag> unless;
    if (args.contains("unless") && !args["unless"].is_null()) {
        auto held = string_arg(args, command, "unless");
        if (!held)
            return std::unexpected(held.error());
        unless = std::move(*held);
    }
    auto delta = bool_arg(args, command, "delta", false);
    if (!delta)
        return std::unexpected(delta.error());
    struct stat st {};
    if (::stat(path->c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        static_cast<std::uint64_t>(st.st_size) > kMaxWholeFile)
        return os_failure(EFBIG);
    auto read = read_tagged(*path);
    if (!read)
        return std::unexpected(read.error());
    if (unless && read->tag == *unless)
        return TaggedRead{*path, {{}, std::move(read->tag)}, true};
    std::shared_ptr<const std::string> held;
    if (unless && *delta)
        held = held_texts().at(*path, *unless);
    return TaggedRead{
        *path, {std::move(read->bytes), std::move(read->tag)}, false, std::move(held)};
}

CommandAnswer tagged_answer(Result<TaggedRead> found) {
    if (!found)
        return CommandAnswer::error(found.error());
    if (found->unchanged)
        return json_answer(Json{{"tag", found->read.tag}, {"unchanged", true}});
    TaggedBytes* read = &found->read;
    if (found->held) {
        // The held text is UTF-8 and the file shares its start and end, cut at whole characters:
        // the file is UTF-8 when the stretch between is.
        TextChange change = text_change(*found->held, read->bytes);
        if (platform::is_valid_utf8(change.middle)) {
            held_texts().keep(found->path, read->tag, read->bytes);
            CommandAnswer answer = json_answer(Json{{"tag", read->tag},
                                                    {"head", change.head},
                                                    {"tail", change.tail},
                                                    {"of", change.held}});
            answer.text_member = "contents";
            answer.text = std::string(change.middle);
            return answer;
        }
    }
    if (!platform::is_valid_utf8(read->bytes)) {
        held_texts().forget(found->path);
        return json_answer(Json{{"contents", std::move(read->bytes)}, {"tag", read->tag}});
    }
    held_texts().keep(found->path, read->tag, read->bytes);
    CommandAnswer answer = json_answer(Json{{"tag", read->tag}});
    answer.text_member = "contents";
    answer.text = std::move(read->bytes);
    return answer;
}

// `expected` absent: any version; null: the file must not exist yet; a text: that version.
Result<Expectation> expectation_arg(Args args, std::string_view command) {
    if (!args.is_object() || !args.contains("expected"))
        return Expectation::anything();
    const Json& v = args["expected"];
    if (v.is_null())
        return Expectation::no_file();
    if (v.is_string())
        return Expectation::at(v.get<std::string>());
    return fail(bad_argument(command, "expected"));
}

Result<Json> cmd_write_text_file_if(Args args, const FsAccess& access) {
    constexpr std::string_view command = "write_text_file_if";
    auto path = path_arg(args, command, "path", access);
    if (!path)
        return std::unexpected(path.error());
    auto contents = text_arg(args, command, "contents");
    if (!contents)
        return std::unexpected(contents.error());
    auto expected = expectation_arg(args, command);
    if (!expected)
        return std::unexpected(expected.error());
    auto backup = bool_arg(args, command, "backup", false);
    if (!backup)
        return std::unexpected(backup.error());
    auto done =
        write_if(*path, *contents, *expected, {.keep_backup = *backup, .make_folders = false});
    if (!done)
        return path_failure(done.error().code, *path);
    // The contents came through the bridge as the engine's own UTF-8 or as JSON text, which its
    // reader takes as UTF-8 only.
    if (done->written && done->tag)
        held_texts().keep(*path, *done->tag, *contents);
    return Json{{"written", done->written}, {"tag", tag_json(done->tag)}};
}

// The project folder and the folders of its JSON files.
Result<Json> cmd_clean_temps(Args args, const FsAccess& access) {
    auto path = path_arg(args, "clean_temps", "path", access);
    if (!path)
        return std::unexpected(path.error());
    std::size_t removed = 0;
    for (const char* sub : {"", "canvases", "director"})
        removed += remove_crash_temps(*sub ? *path / sub : *path);
    return Json(removed);
}

Result<Json> cmd_read_dir(Args args, const FsAccess& access) {
    auto path = path_arg(args, "read_dir", "path", access);
    if (!path)
        return std::unexpected(path.error());
    std::error_code ec;
    fs::directory_iterator it(*path, ec), end;
    if (ec)
        return os_failure(ec.value());
    Json list = Json::array();
    for (; it != end; it.increment(ec)) {
        if (ec)
            return os_failure(ec.value());
        list.push_back(entry_json(*it));
    }
    if (ec)
        return os_failure(ec.value());
    return list;
}

Result<Json> cmd_remove(Args args, const FsAccess& access) {
    auto path = path_arg(args, "remove", "path", access);
    if (!path)
        return std::unexpected(path.error());
    auto recursive = bool_arg(args, "remove", "recursive", false);
    if (!recursive)
        return std::unexpected(recursive.error());
    return done(remove_path(*path, *recursive));
}

Result<Json> cmd_rename(Args args, const FsAccess& access) {
    auto from = path_arg(args, "rename", "oldPath", access);
    if (!from)
        return std::unexpected(from.error());
    auto to = path_arg(args, "rename", "newPath", access);
    if (!to)
        return std::unexpected(to.error());
    if (::rename(from->c_str(), to->c_str()) != 0)
        return os_failure();
    return Json(nullptr);
}

Result<Json> cmd_copy_file(Args args, const FsAccess& access) {
    auto from = path_arg(args, "copy_file", "fromPath", access);
    if (!from)
        return std::unexpected(from.error());
    auto to = path_arg(args, "copy_file", "toPath", access);
    if (!to)
        return std::unexpected(to.error());
    // Refuses a copy onto the source itself, which would otherwise truncate it to nothing.
    if (int code = copy_file_to(*from, *to, true); code != 0)
        return path_failure(code, *from);
    return Json(nullptr);
}

Result<Json> cmd_stat(Args args, const FsAccess& access) {
    auto path = path_arg(args, "stat", "path", access);
    if (!path)
        return std::unexpected(path.error());
    return stat_json(*path);
}

Result<Json> cmd_create(Args args, const FsAccess& access) {
    auto path = path_arg(args, "create", "path", access);
    if (!path)
        return std::unexpected(path.error());
    return open_handle(*path, O_WRONLY | O_CREAT | O_TRUNC);
}

Result<Json> cmd_open(Args args, const FsAccess& access) {
    auto path = path_arg(args, "open", "path", access);
    if (!path)
        return std::unexpected(path.error());
    auto flags = open_flags(args, "open");
    if (!flags)
        return std::unexpected(flags.error());
    return open_handle(*path, *flags);
}

Result<Json> cmd_write(Args args, Binary binary) {
    auto file = handle_arg(args, "write");
    if (!file)
        return std::unexpected(file.error());
    auto data = data_arg(args, "write", binary);
    if (!data)
        return std::unexpected(data.error());
    std::lock_guard guard((*file)->lock);
    // Writes everything: a short count that the page did not retry would silently drop data.
    if (auto written = write_all((*file)->fd, *data); !written)
        return std::unexpected(written.error());
    return Json(data->size());
}

Result<Json> cmd_truncate(Args args, const FsAccess& access) {
    auto path = path_arg(args, "truncate", "path", access);
    if (!path)
        return std::unexpected(path.error());
    auto len = length_arg(args, "truncate");
    if (!len)
        return std::unexpected(len.error());
    int fd = open_retrying(*path, O_WRONLY);
    if (fd < 0)
        return os_failure();
    fs_handles::OpenFile file(fd);
    if (::ftruncate(fd, *len) != 0)
        return os_failure();
    return Json(nullptr);
}

Result<Json> cmd_ftruncate(Args args) {
    auto file = handle_arg(args, "ftruncate");
    if (!file)
        return std::unexpected(file.error());
    auto len = length_arg(args, "ftruncate");
    if (!len)
        return std::unexpected(len.error());
    std::lock_guard guard((*file)->lock);
    if (::ftruncate((*file)->fd, *len) != 0)
        return os_failure();
    return Json(nullptr);
}

Result<Json> cmd_close(Args args) {
    auto rid = rid_arg(args, "close");
    if (!rid)
        return std::unexpected(rid.error());
    if (!fs_handles::close(*rid))
        return fail(format_text("bad resource id {}", *rid));
    return Json(nullptr);
}

// Every command of the service with the grant that lets the page call it: "close" ends a
// handle of any service, so the page's calls of it go to the resources service's grant.
using Bin = const std::optional<std::string>&;
const FsCommandRow kFsCommands[] = {
    {"read_file", "fs",
     [](Args args, Bin, const FsAccess& access) {
         auto path = path_arg(args, "read_file", "path", access);
         if (!path)
             return CommandAnswer::error(path.error());
         auto bytes = read_whole(*path);
         if (!bytes)
             return CommandAnswer::error(bytes.error());
         return CommandAnswer::bytes(std::move(*bytes));
     }},
    {"exists", "fs", [](Args a, Bin, const FsAccess& f) { return answer_of(cmd_exists(a, f)); }},
    {"mkdir", "fs", [](Args a, Bin, const FsAccess& f) { return answer_of(cmd_mkdir(a, f)); }},
    {"read_text_file", "fs",
     [](Args a, Bin, const FsAccess& f) { return cmd_read_text_file(a, f); }},
    {"write_text_file", "fs",
     [](Args a, Bin, const FsAccess& f) { return answer_of(cmd_write_text_file(a, f)); }},
    {"write_file", "fs",
     [](Args a, Bin b, const FsAccess& f) { return answer_of(cmd_write_file(a, b, f)); }},
    {"read_text_file_tagged", "fs",
     [](Args a, Bin, const FsAccess& f) { return tagged_answer(cmd_read_text_file_tagged(a, f)); }},
    {"write_text_file_if", "fs",
     [](Args a, Bin, const FsAccess& f) { return answer_of(cmd_write_text_file_if(a, f)); }},
    {"clean_temps", "fs",
     [](Args a, Bin, const FsAccess& f) { return answer_of(cmd_clean_temps(a, f)); }},
    {"read_dir", "fs",
     [](Args a, Bin, const FsAccess& f) { return answer_of(cmd_read_dir(a, f)); }},
    {"remove", "fs", [](Args a, Bin, const FsAccess& f) { return answer_of(cmd_remove(a, f)); }},
    {"rename", "fs", [](Args a, Bin, const FsAccess& f) { return answer_of(cmd_rename(a, f)); }},
    {"copy_file", "fs",
     [](Args a, Bin, const FsAccess& f) { return answer_of(cmd_copy_file(a, f)); }},
    {"stat", "fs", [](Args a, Bin, const FsAccess& f) { return answer_of(cmd_stat(a, f)); }},
    {"create", "fs", [](Args a, Bin, const FsAccess& f) { return answer_of(cmd_create(a, f)); }},
    {"open", "fs", [](Args a, Bin, const FsAccess& f) { return answer_of(cmd_open(a, f)); }},
    {"write", "fs", [](Args a, Bin b, const FsAccess&) { return answer_of(cmd_write(a, b)); }},
    {"truncate", "fs",
     [](Args a, Bin, const FsAccess& f) { return answer_of(cmd_truncate(a, f)); }},
    {"ftruncate", "fs", [](Args a, Bin, const FsAccess&) { return answer_of(cmd_ftruncate(a)); }},
    {"close", "resources", [](Args a, Bin, const FsAccess&) { return answer_of(cmd_close(a)); }},
};

} // namespace

std::span<const FsCommandRow> fs_command_rows() {
    return kFsCommands;
}

std::optional<CommandAnswer> fs_plugin_call(const std::string& command, const Json& args,
                                            const std::optional<std::string>& binary,
                                            const FsAccess& access) {
    for (const auto& row : kFsCommands)
        if (row.name == command)
            return row.run(args, binary, access);
    return std::nullopt;
}

} // namespace kelbo
