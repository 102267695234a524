#include "common/file_copy.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/file_read.h"
#include "common/private_folder.h"
#include "common/unique_fd.h"

namespace kelbo {

int copy_file_to(const std::filesystem::path& from, const std::filesystem::path& to,
                 bool overwrite) {
    // A named pipe, a device or a socket as the source is refused at once, never waited on.
    auto opened = open_regular_for_reading(from);
    if (!opened)
        return opened.error();
    Fd in = std::move(opened->fd);
    const struct stat src = opened->st;
    struct stat dst {};
    if (::stat(to.c_str(), &dst) == 0) {
        if (!overwrite || (dst.st_dev == src.st_dev && dst.st_ino == src.st_ino))
            return EEXIST;
        if (!S_ISREG(dst.st_mode))
            return S_ISDIR(dst.st_mode) ? EISDIR : EINVAL;
    }
    mode_t mode = src.st_mode & 07777;
    if (in_private_folder(to))
        mode &= ~static_cast<mode_t>(077);
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (overwrite ? O_TRUNC : O_EXCL);
    Fd out(::open(to.c_str(), flags, mode));
    if (out.get() < 0)
        return errno;
    if (::fchmod(out.get(), mode) != 0)
        return errno;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(in.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            break;
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(out.get(), buffer + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w < 0)
                return errno;
            done += w;
        }
    }
    if (::close(out.release()) != 0)
        return errno;
    return 0;
}

} // namespace kelbo
