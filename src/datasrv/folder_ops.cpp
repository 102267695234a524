#include "datasrv/folder_ops.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/atomic_write.h"
#include "common/file_read.h"
#include "common/sys_error.h"
#include "common/text_format.h"
#include "common/unique_fd.h"
#include "datasrv/datasrv_texts.h"
#include "datasrv/text_rules.h"
#include "platform/utf8.h"

namespace fs = std::filesystem;

namespace kelbo::datasrv {

namespace {

std::unexpected<std::string> fail_with(const char* pattern, int code) {
    return fail(format_text(pattern, sys_error_text(code)));
}

bool inside(const fs::path& candidate, const fs::path& root) {
    auto [r, c] = std::mismatch(root.begin(), root.end(), candidate.begin(), candidate.end());
    // A trailing empty component of the root ("dir/") matches anything below it.
    return r == root.end() || (std::next(r) == root.end() && r->empty());
}

Status make_dirs(const fs::path& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec)
        return fail_with(texts::mkdir_failed, ec.value());
    return {};
}

constexpr std::size_t kNameChars = 80;
// The longest file name the usual file systems take, in bytes.
constexpr std::size_t kNameBytes = 255;

// At most `limit` bytes of UTF-8 text, never ending inside a character.
std::string cut_utf8(std::string_view text, std::size_t limit) {
    if (text.size() <= limit)
        return std::string(text);
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return std::string(text.substr(0, end));
}

} // namespace

std::string json_text(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Result<fs::path> resolve_project_path(const fs::path& folder, std::string_view rel) {
    if (rel.find_first_of(std::string_view("\0\\:", 3)) != std::string_view::npos)
        return fail(texts::bad_path);
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (;;) {
        auto slash = rel.find('/', start);
        auto piece = rel.substr(start, slash == std::string_view::npos ? rel.npos : slash - start);
        if (piece == "." || piece == "..")
            return fail(texts::bad_path);
        if (!piece.empty())
            pieces.push_back(piece);
        if (slash == std::string_view::npos)
            break;
        start = slash + 1;
    }
    // Links inside the folder are followed only while they stay inside it. The folder's own
    // real path is looked up only when a link is met: most paths hold none.
    std::error_code ec;
    std::optional<fs::path> root;
    fs::path full = folder;
    bool below_existing = true;
    for (auto piece : pieces) {
        full /= fs::path(std::string(piece));
        if (!below_existing)
            continue;
        auto st = fs::symlink_status(full, ec);
        if (!fs::exists(st)) {
            below_existing = false; // nothing further down exists either
            continue;
        }
        if (fs::is_symlink(st)) {
            if (!root) {
                root = fs::weakly_canonical(folder, ec);
                if (ec)
                    return fail(texts::bad_path);
            }
            auto real = fs::canonical(full, ec);
            if (ec || !inside(real, *root))
                return fail(texts::bad_path);
        }
    }
    return full;
}

Result<WriteOutcome> conditional_write(const fs::path& target, std::string_view bytes,
                                       const Expectation& expected, const fs::path& project) {
    auto done = write_if(target, bytes, expected,
                         {.keep_backup = true, .make_folders = true, .folders_below = project});
    if (done)
        return *done;
    const char* pattern = texts::commit_failed;
    switch (done.error().step) {
    case WriteStep::missing_root:
        return fail(texts::project_folder_gone);
    case WriteStep::make_folder:
        pattern = texts::mkdir_failed;
        break;
    case WriteStep::write_temp:
        pattern = texts::temp_write_failed;
        break;
    case WriteStep::replace:
        pattern = texts::replace_failed;
        break;
    case WriteStep::commit:
        break;
    }
    return fail_with(pattern, done.error().code);
}

Status atomic_write(const fs::path& target, std::string_view bytes) {
    auto done = conditional_write(target, bytes, Expectation::anything(), {});
    if (!done)
        return std::unexpected(done.error());
    return {};
}

std::string folder_safe_name(std::string_view name) {
    std::string kept;
    std::size_t pos = 0;
    while (pos < name.size()) {
        auto cp = platform::decode_utf8_at(name, pos);
        std::size_t len = cp ? cp->length : 1;
        std::uint32_t c = cp ? cp->value : 0xFFFD;
        bool forbidden = c < 0x80 && std::string_view("\"*/:<>?\\|").find(static_cast<char>(c)) !=
                                         std::string_view::npos;
        if (!forbidden && c >= 0x20 && !(c >= 0x7F && c <= 0x9F))
            kept.append(cp ? std::string(name.substr(pos, len)) : std::string("\xEF\xBF\xBD"));
        pos += len;
    }
    std::string_view s = trim_unicode_space(kept);
    while (!s.empty() && s.front() == '.')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == '.')
        s.remove_suffix(1);
    s = trim_unicode_space(s);
    if (s.empty())
        return texts::unnamed_project;
    std::size_t count = 0;
    pos = 0;
    while (pos < s.size() && count < kNameChars) {
        auto cp = platform::decode_utf8_at(s, pos);
        pos += cp ? cp->length : 1;
        ++count;
    }
    // Eighty characters outside ASCII can be more than a folder name may hold.
    return cut_utf8(s.substr(0, pos), kNameBytes);
}

fs::path unique_project_folder(const fs::path& parent, const std::string& name) {
    auto free = [](const fs::path& p) {
        struct stat st {};
        return ::stat(p.c_str(), &st) != 0;
    };
    // The suffix must not push a name that fills the limit past it.
    auto with = [&](const std::string& suffix) {
        return parent / (cut_utf8(name, kNameBytes - suffix.size()) + suffix);
    };
    fs::path first = with("");
    if (free(first))
        return first;
    for (unsigned i = 0; i < 1000; ++i) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "-%x", i);
        fs::path candidate = with(suffix);
        if (free(candidate))
            return candidate;
    }
    return with(std::string("-").append(std::to_string(now_millis())));
}

std::uint64_t now_millis() {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

std::string new_record_id(std::uint64_t ms) {
    static std::atomic<std::uint32_t> counter{0};
    std::uint32_t n = counter.fetch_add(1, std::memory_order_relaxed);
    char out[64];
    std::snprintf(out, sizeof out, "%llx-%x%03llx", static_cast<unsigned long long>(ms), n,
                  static_cast<unsigned long long>(ms % 4096));
    return out;
}

Status create_project_skeleton(const fs::path& folder, const std::string& project_id,
                               const std::string& canvas_id, const std::string& name,
                               std::uint64_t ms) {
    if (auto r = make_dirs(folder / "canvases"); !r)
        return r;
    if (auto r = make_dirs(folder / "assets"); !r)
        return r;
    for (const char* kind : {"images", "video", "audio", "docs"})
        if (auto r = make_dirs(folder / "assets" / canvas_id / kind); !r)
            return r;

    // nlohmann's objects keep their keys in byte order, which is the order the format wants.
    nlohmann::json project = {
        {"activeCanvasId", canvas_id},
        {"canvases", nlohmann::json::array({{{"file", std::string("canvases/").append(canvas_id).append(".json")},
                                             {"id", canvas_id},
                                             {"name", texts::first_canvas_name}}})},
        {"createdAt", ms},
        {"id", project_id},
        {"name", name},
        {"schemaVersion", 1},
        {"updatedAt", ms},
    };
    if (auto r = atomic_write(folder / "project.json", json_text(project)); !r)
        return r;

    nlohmann::json canvas = {
        {"edges", nlohmann::json::array()},
        {"groups", nlohmann::json::array()},
        {"id", canvas_id},
        {"name", texts::first_canvas_name},
        {"nodes", nlohmann::json::array()},
        {"schemaVersion", 1},
        {"viewport", {{"x", 0}, {"y", 0}, {"zoom", 1}}},
        {"viewportSet", false},
    };
    return atomic_write(folder / "canvases" / std::string(canvas_id).append(".json"),
                        json_text(canvas));
}

namespace {

Result<std::string> read_exact_at(int fd, std::uint64_t offset, std::uint64_t count) {
    std::string out(static_cast<std::size_t>(count), '\0');
    std::size_t done = 0;
    while (done < out.size()) {
        auto n =
            ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(sys_error_text(errno));
        }
        if (n == 0)
            return fail(texts::short_read);
        done += static_cast<std::size_t>(n);
    }
    return out;
}

struct OpenedFile {
    Fd fd;
    struct stat st {};
};

// A pipe, a device or a socket at the path is refused without waiting on it.
Result<OpenedFile> open_for_reading(const fs::path& path) {
    auto opened = open_regular_for_reading(path);
    if (!opened)
        return fail(sys_error_text(opened.error()));
    return OpenedFile{std::move(opened->fd), opened->st};
}

Result<FileAnswer> whole(OpenedFile f) {
    auto size = static_cast<std::uint64_t>(f.st.st_size);
    // The answer travels whole through the relay tunnel, which holds it in memory.
    if (size > kWholeReadLimit)
        return fail(format_text(texts::too_large, size, kWholeReadLimit));
    return FileAnswer{FileSlice{std::move(f.fd), 0, size}, {}, std::nullopt};
}

Result<std::string> read_answer(FileAnswer answer) {
    if (!answer.slice)
        return std::move(answer.bytes);
    return read_exact_at(answer.slice->fd.get(), answer.slice->offset, answer.slice->length);
}

} // namespace

Result<FileAnswer> open_whole_file(const fs::path& path) {
    auto f = open_for_reading(path);
    if (!f)
        return std::unexpected(f.error());
    return whole(std::move(*f));
}

Result<std::string> read_whole_file(const fs::path& path) {
    auto answer = open_whole_file(path);
    if (!answer)
        return std::unexpected(answer.error());
    return read_answer(std::move(*answer));
}

Result<FileAnswer> open_file_range(const fs::path& path, const std::optional<std::string>& range) {
    auto f = open_for_reading(path);
    if (!f)
        return std::unexpected(f.error());
    auto size = S_ISREG(f->st.st_mode) ? static_cast<std::uint64_t>(f->st.st_size) : 0;

    std::optional<std::uint64_t> start;
    std::string_view end_text;
    if (range && range->starts_with("bytes=")) {
        std::string_view bounds = std::string_view(*range).substr(6);
        auto dash = bounds.find('-');
        if (dash != std::string_view::npos) {
            start = parse_u64(bounds.substr(0, dash));
            end_text = bounds.substr(dash + 1);
        }
    }
    if (!start || *start >= size)
        return whole(std::move(*f));
    std::uint64_t end = parse_u64(end_text).value_or(size - 1);
    if (end > size - 1)
        end = size - 1;
    if (end < *start)
        return fail(texts::bad_range);
    // An open-ended range of a long video must not become one huge answer: the client asks
    // again from where this part ends, as the Content-Range tells it.
    if (end - *start >= kRangeLimit)
        end = *start + kRangeLimit - 1;
    return FileAnswer{FileSlice{std::move(f->fd), *start, end - *start + 1},
                      {},
                      format_text("bytes {}-{}/{}", *start, end, size)};
}

Result<FileRange> read_file_range(const fs::path& path, const std::optional<std::string>& range) {
    auto answer = open_file_range(path, range);
    if (!answer)
        return std::unexpected(answer.error());
    auto content_range = answer->content_range;
    auto bytes = read_answer(std::move(*answer));
    if (!bytes)
        return std::unexpected(bytes.error());
    return FileRange{std::move(*bytes), std::move(content_range)};
}

} // namespace kelbo::datasrv
