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

Status write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        auto n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(sys_error_text(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

std::string json_text(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace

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
    // Links inside the folder are followed only while they stay inside it.
    std::error_code ec;
    const fs::path root = fs::weakly_canonical(folder, ec);
    if (ec)
        return fail(texts::bad_path);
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
            auto real = fs::canonical(full, ec);
            if (ec || !inside(real, root))
                return fail(texts::bad_path);
        }
    }
    return full;
}

Status atomic_write(const fs::path& target, std::string_view bytes) {
    if (target.has_parent_path())
        if (auto made = make_dirs(target.parent_path()); !made)
            return made;
    const std::string tmp = target.string() + ".tmp";
    const std::string bak = target.string() + ".bak";
    struct stat st {};
    bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists) {
        std::error_code ignored;
        fs::copy_file(target, bak, fs::copy_options::overwrite_existing, ignored);
    }
    {
        Fd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (fd.get() < 0)
            return fail_with(texts::temp_write_failed, errno);
        if (auto w = write_all(fd.get(), bytes); !w)
            return fail(format_text(texts::temp_write_failed, w.error()));
        if (::close(fd.release()) != 0)
            return fail_with(texts::temp_write_failed, errno);
    }
    if (exists && ::unlink(target.c_str()) != 0)
        return fail_with(texts::replace_failed, errno);
    if (::rename(tmp.c_str(), target.c_str()) != 0)
        return fail_with(texts::commit_failed, errno);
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
    while (pos < s.size() && count < 80) {
        auto cp = platform::decode_utf8_at(s, pos);
        pos += cp ? cp->length : 1;
        ++count;
    }
    return std::string(s.substr(0, pos));
}

fs::path unique_project_folder(const fs::path& parent, const std::string& name) {
    auto free = [](const fs::path& p) {
        struct stat st {};
        return ::stat(p.c_str(), &st) != 0;
    };
    fs::path first = parent / name;
    if (free(first))
        return first;
    for (unsigned i = 0; i < 1000; ++i) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "-%x", i);
        fs::path candidate = parent / (name + suffix);
        if (free(candidate))
            return candidate;
    }
    return parent / (name + "-" + std::to_string(now_millis()));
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
        {"canvases", nlohmann::json::array({{{"file", "canvases/" + canvas_id + ".json"},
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
    return atomic_write(folder / "canvases" / (canvas_id + ".json"), json_text(canvas));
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

Result<std::string> read_to_end(int fd) {
    std::string out;
    char buf[65536];
    for (;;) {
        auto n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(sys_error_text(errno));
        }
        if (n == 0)
            return out;
        out.append(buf, static_cast<std::size_t>(n));
    }
}

} // namespace

Result<std::string> read_whole_file(const fs::path& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        return fail(sys_error_text(errno));
    return read_to_end(fd.get());
}

Result<FileRange> read_file_range(const fs::path& path, const std::optional<std::string>& range) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        return fail(sys_error_text(errno));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return fail(sys_error_text(errno));
    auto size = static_cast<std::uint64_t>(st.st_size);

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
    if (!start || *start >= size) {
        auto whole = read_to_end(fd.get());
        if (!whole)
            return std::unexpected(whole.error());
        return FileRange{std::move(*whole), std::nullopt};
    }
    std::uint64_t end = parse_u64(end_text).value_or(size - 1);
    if (end > size - 1)
        end = size - 1;
    if (end < *start)
        return fail(texts::bad_range);
    auto bytes = read_exact_at(fd.get(), *start, end - *start + 1);
    if (!bytes)
        return std::unexpected(bytes.error());
    return FileRange{std::move(*bytes), format_text("bytes {}-{}/{}", *start, end, size)};
}

} // namespace kelbo::datasrv
