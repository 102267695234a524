#include "media/input_checks.h"

#include <cctype>
#include <cmath>
#include <string_view>
#include <sys/stat.h>
#include <vector>

#include "common/text_format.h"
#include "media/media_texts.h"
#include "media/sidecar_run.h"

namespace kelbo::media {

namespace {

struct Parts {
    std::string prefix; // a drive such as "C:", upper-cased
    bool rooted = false;
    std::vector<std::string_view> components;
};

bool is_separator(char c, bool backslash_too) {
    return c == '/' || (backslash_too && c == '\\');
}

Parts split(std::string_view path, bool windows_forms) {
    Parts parts;
    if (windows_forms && path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) &&
        path[1] == ':') {
        parts.prefix = {static_cast<char>(std::toupper(static_cast<unsigned char>(path[0]))), ':'};
        path.remove_prefix(2);
    }
    parts.rooted = !path.empty() && is_separator(path[0], windows_forms);
    std::size_t i = 0;
    while (i < path.size()) {
        while (i < path.size() && is_separator(path[i], windows_forms))
            ++i;
        std::size_t start = i;
        while (i < path.size() && !is_separator(path[i], windows_forms))
            ++i;
        if (i == start)
            break;
        std::string_view c = path.substr(start, i - start);
        // "." counts only as the very first component of a relative path.
        bool leading = !parts.rooted && start == 0 && parts.prefix.empty();
        if (c == "." && !leading)
            continue;
        parts.components.push_back(c);
    }
    return parts;
}

bool stat_of(const std::string& path, struct stat& st) {
    // A name with a NUL byte names no file; the system call would read only its first part.
    if (path.find('\0') != std::string::npos)
        return false;
    return ::stat(path.c_str(), &st) == 0;
}

bool same_inode(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

Result<std::string> check_source_file(const std::string& path) {
    struct stat st {};
    if (!stat_of(path, st) || !S_ISREG(st.st_mode))
        return fail(texts::kSourceMissing);
    return path;
}

std::optional<std::string> folder_part(const std::string& path) {
    Parts parts = split(path, false);
    if (parts.components.empty()) {
        if (path.empty() || parts.rooted)
            return std::nullopt;
        return std::string();
    }
    std::string folder = parts.rooted ? "/" : "";
    for (std::size_t i = 0; i + 1 < parts.components.size(); ++i) {
        if (i > 0)
            folder += '/';
        folder += parts.components[i];
    }
    return folder;
}

Result<std::string> check_target_dir(const std::string& path) {
    auto folder = folder_part(path);
    // No file can be made under a name with a NUL byte.
    if (!folder || path.find('\0') != std::string::npos)
        return fail(texts::kTargetInvalid);
    struct stat st {};
    if (folder->empty() || !stat_of(*folder, st) || !S_ISDIR(st.st_mode))
        return fail(texts::kTargetDirMissing);
    return path;
}

bool same_path_text(const std::string& a, const std::string& b) {
    Parts pa = split(a, true), pb = split(b, true);
    return pa.prefix == pb.prefix && pa.rooted == pb.rooted && pa.components == pb.components;
}

Status check_output_not_source(const std::string& source, const std::string& output) {
    if (same_path_text(source, output))
        return fail(texts::kOutputIsSource);
    // Another spelling of the same file: compare what the names lead to, not the texts.
    struct stat src {
    }, out{};
    if (stat_of(source, src) && stat_of(output, out) && same_inode(src, out))
        return fail(texts::kOutputIsSource);
    return {};
}

Status check_source_and_output(const std::string& source, const std::string& output) {
    if (auto ok = check_source_file(source); !ok)
        return fail(ok.error());
    if (auto ok = check_target_dir(output); !ok)
        return fail(ok.error());
    return check_output_not_source(source, output);
}

bool same_output_target(const std::string& a, const std::string& b) {
    if (same_path_text(a, b))
        return true;
    struct stat sa {
    }, sb{};
    bool has_a = stat_of(a, sa), has_b = stat_of(b, sb);
    if (has_a || has_b)
        return has_a && has_b && same_inode(sa, sb);
    // Neither exists yet: one file when the same name is made in the same folder.
    Parts na = split(a, false), nb = split(b, false);
    auto fa = folder_part(a), fb = folder_part(b);
    if (na.components.empty() || nb.components.empty() || !fa || !fb)
        return false;
    if (na.components.back() != nb.components.back())
        return false;
    struct stat da {
    }, db{};
    return stat_of(fa->empty() ? "." : *fa, da) && stat_of(fb->empty() ? "." : *fb, db) &&
           same_inode(da, db);
}

Result<double> check_trim_range(double start, double end, double duration) {
    if (!std::isfinite(start) || !std::isfinite(end))
        return fail(texts::kTimeNotNumber);
    if (start < 0)
        return fail(texts::kStartNegative);
    if (start >= end)
        return fail(texts::kEndNotAfterStart);
    double effective_end = end;
    if (duration > 0) {
        if (end > duration + kEndSlackSeconds)
            return fail(format_text(texts::kEndPastDuration, fixed_decimals(duration, 2)));
        effective_end = std::min(end, duration);
    }
    // A start at or past the end of the media leaves nothing to cut once the end is pulled
    // back, and neither does a length that rounds to 0.000 on the helper's command line.
    if (effective_end - start < 0.0005)
        return fail(texts::kEndNotAfterStart);
    return effective_end;
}

} // namespace kelbo::media
