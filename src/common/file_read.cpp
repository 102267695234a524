#include "common/file_read.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "common/unique_fd.h"

namespace kelbo {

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
