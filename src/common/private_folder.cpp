#include "common/private_folder.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "common/sys_error.h"
#include "common/unique_fd.h"

namespace fs = std::filesystem;

namespace kelbo {

namespace {

std::mutex g_mutex;
fs::path g_folder;

constexpr mode_t kGroupAndOthers = 077;
// Deeper than anything the program or the web view makes; a deeper tree is left as it is.
constexpr int kMaxDepth = 64;

fs::path normal_form(const fs::path& path) {
    std::error_code ec;
    fs::path out = path.is_absolute() ? path : fs::absolute(path, ec);
    out = out.lexically_normal();
    if (!out.has_filename() && out.has_parent_path() && out != out.root_path())
        out = out.parent_path();
    return out;
}

// The entry's mode without the rights of the group and of others; none when it keeps its mode
// (already private, or another user's).
std::optional<mode_t> tightened(const struct stat& st) {
    if (st.st_uid != ::geteuid() || (st.st_mode & kGroupAndOthers) == 0)
        return std::nullopt;
    return st.st_mode & 07777 & ~kGroupAndOthers;
}

// A folder through its open descriptor, so that it is the folder opened that is changed.
bool tighten_open(int fd, const struct stat& st) {
    auto mode = tightened(st);
    return mode && ::fchmod(fd, *mode) == 0;
}

bool tighten_at(int dir, const char* name, const struct stat& st) {
    auto mode = tightened(st);
    return mode && ::fchmodat(dir, name, *mode, 0) == 0;
}

std::size_t tighten_entries(int dir_fd, int depth) {
    if (depth > kMaxDepth)
        return 0;
    int listing = ::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
    if (listing < 0)
        return 0;
    DIR* dir = ::fdopendir(listing);
    if (!dir) {
        ::close(listing);
        return 0;
    }
    std::size_t count = 0;
    while (dirent* e = ::readdir(dir)) {
        std::string_view name = e->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat st {};
        if (::fstatat(dir_fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(st.st_mode))
            continue;
        if (!S_ISDIR(st.st_mode)) {
            count += tighten_at(dir_fd, e->d_name, st) ? 1 : 0;
            continue;
        }
        // Opened without following a link put there meanwhile.
        Fd sub(::openat(dir_fd, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (sub.get() < 0 || ::fstat(sub.get(), &st) != 0)
            continue;
        count += tighten_open(sub.get(), st) ? 1 : 0;
        count += tighten_entries(sub.get(), depth + 1);
    }
    ::closedir(dir);
    return count;
}

} // namespace

void set_private_folder(const fs::path& folder) {
    std::lock_guard lock(g_mutex);
    g_folder = folder.empty() ? fs::path() : normal_form(folder);
}

bool in_private_folder(const fs::path& path) {
    fs::path folder;
    {
        std::lock_guard lock(g_mutex);
        folder = g_folder;
    }
    if (folder.empty() || path.empty())
        return false;
    fs::path at = normal_form(path);
    auto a = at.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++a)
        if (a == at.end() || *a != *f)
            return false;
    return true;
}

mode_t new_file_mode(const fs::path& path) {
    return in_private_folder(path) ? 0600 : 0666;
}

mode_t new_folder_mode(const fs::path& path) {
    return in_private_folder(path) ? 0700 : 0777;
}

void make_folders(const fs::path& folder, std::error_code& ec) {
    ec.clear();
    fs::path at;
    for (const auto& piece : normal_form(folder)) {
        at /= piece;
        if (at == at.root_path() || ::mkdir(at.c_str(), new_folder_mode(at)) == 0)
            continue;
        int code = errno;
        struct stat st {};
        if (code == EEXIST && ::stat(at.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            continue;
        ec.assign(code == EEXIST ? ENOTDIR : code, std::generic_category());
        return;
    }
}

Result<bool> close_private_folder(const fs::path& folder) {
    fs::path at;
    for (const auto& piece : normal_form(folder)) {
        at /= piece;
        if (at == at.root_path())
            continue;
        if (::mkdir(at.c_str(), 0700) != 0 && errno != EEXIST)
            return fail(sys_error_text(errno));
    }
    // The folder itself may be a link the user made to elsewhere: that one is followed.
    Fd fd(::open(at.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0)
        return fail(sys_error_text(errno));
    return tighten_open(fd.get(), st);
}

std::size_t tighten_below(const fs::path& folder) {
    Fd fd(::open(normal_form(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd.get() < 0 ? 0 : tighten_entries(fd.get(), 0);
}

Result<std::size_t> make_folder_private(const fs::path& folder) {
    auto closed = close_private_folder(folder);
    if (!closed)
        return std::unexpected(closed.error());
    return (*closed ? 1 : 0) + tighten_below(folder);
}

} // namespace kelbo
