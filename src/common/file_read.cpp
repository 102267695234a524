#include "common/file_read.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "common/sys_error.h"
#include "common/unique_fd.h"

namespace kelbo {

std::expected<OpenedForReading, int> open_regular_for_reading(const std::filesystem::path& path) {
    OpenedForReading f;
    int fd;
    do
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        int err = errno;
        // A socket cannot be opened at all; say what it is rather than "no such device".
        if (err == ENXIO && ::stat(path.c_str(), &f.st) == 0 && !S_ISREG(f.st.st_mode) &&
            !S_ISDIR(f.st.st_mode))
            return std::unexpected(not_regular_code(f.st.st_mode));
        return std::unexpected(err);
    }
    f.fd.reset(fd);
    if (::fstat(fd, &f.st) != 0)
        return std::unexpected(errno);
    if (S_ISDIR(f.st.st_mode))
        return std::unexpected(EISDIR);
    if (!S_ISREG(f.st.st_mode))
        return std::unexpected(not_regular_code(f.st.st_mode));
    // Reads of a regular file never wait; the flag goes all the same, for whoever reads on.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return f;
}

std::optional<std::string> read_small_file(const std::filesystem::path& file, std::size_t limit) {
    Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        return std::nullopt;
    std::string out;
    char chunk[16384];
    for (;;) {
        ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            return out;
        if (out.size() + static_cast<std::size_t>(n) > limit)
            return std::nullopt;
        out.append(chunk, static_cast<std::size_t>(n));
    }
}

} // namespace kelbo
