#include "common/atomic_write.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "common/sys_error.h"

namespace kelbo {

namespace fs = std::filesystem;

Status atomic_write(const fs::path& path, std::string_view bytes) {
    std::error_code ec;
    if (fs::is_directory(fs::symlink_status(path, ec))) return fail(sys_error_text(EISDIR));
    if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
    if (ec) return fail(sys_error_text(ec.value()));

    fs::path tmp = path;
    tmp += ".tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return fail(sys_error_text(errno));
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            fs::remove(tmp, ec);
            return fail(sys_error_text(err));
        }
        done += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        int err = errno;
        fs::remove(tmp, ec);
        return fail(sys_error_text(err));
    }

    fs::path bak = path;
    bak += ".bak";
    bool had_old = fs::exists(fs::symlink_status(path, ec));
    if (had_old) {
        fs::rename(path, bak, ec);
        if (ec) {
            fs::remove(tmp, ec);
            return fail(sys_error_text(ec.value()));
        }
    }
    fs::rename(tmp, path, ec);
    if (ec) {
        int err = ec.value();
        if (had_old) fs::rename(bak, path, ec);
        return fail(sys_error_text(err));
    }
    if (had_old) fs::remove(bak, ec);
    return {};
}

} // namespace kelbo
