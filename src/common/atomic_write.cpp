#include "common/atomic_write.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/sys_error.h"
#include "common/unique_fd.h"

namespace kelbo {

namespace fs = std::filesystem;

namespace {

int write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        auto n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

// Makes the rename durable. File systems that cannot sync a folder say so with EINVAL; there is
// nothing more to do on them.
int sync_folder(const fs::path& folder) {
    Fd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0)
        return errno;
    if (::fsync(dir.get()) != 0 && errno != EINVAL && errno != ENOTSUP)
        return errno;
    return 0;
}

} // namespace

std::expected<void, WriteFailure> replace_file(const fs::path& path, std::string_view bytes,
                                               const ReplaceOptions& options) {
    auto failed = [](WriteStep step, int code) {
        return std::unexpected(WriteFailure{step, code});
    };
    const fs::path folder = path.parent_path();
    if (!folder.empty()) {
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec)
            return failed(WriteStep::make_folder, ec.value());
    }
    const std::string tmp = path.string() + ".tmp";
    struct stat old {};
    const bool exists = ::lstat(path.c_str(), &old) == 0;
    if (exists && options.keep_backup) {
        std::error_code ignored;
        fs::copy_file(path, path.string() + ".bak", fs::copy_options::overwrite_existing, ignored);
    }
    auto drop_temp = [&] {
        if (!options.keep_temp_on_failure)
            ::unlink(tmp.c_str());
    };

    {
        Fd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (fd.get() < 0)
            return failed(WriteStep::write_temp, errno);
        int err = write_all(fd.get(), bytes);
        // The content must be on disk before the name points at it, or a power cut could leave
        // the target empty.
        if (err == 0 && ::fsync(fd.get()) != 0)
            err = errno;
        if (err == 0 && ::close(fd.release()) != 0)
            err = errno;
        if (err != 0) {
            drop_temp();
            return failed(WriteStep::write_temp, err);
        }
    }
    if (exists && S_ISDIR(old.st_mode)) {
        drop_temp();
        return failed(WriteStep::replace, EISDIR);
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        int err = errno;
        drop_temp();
        return failed(WriteStep::commit, err);
    }
    if (int err = sync_folder(folder); err != 0)
        return failed(WriteStep::commit, err);
    return {};
}

Status atomic_write(const fs::path& path, std::string_view bytes) {
    auto done = replace_file(path, bytes);
    if (!done)
        return fail(sys_error_text(done.error().code));
    return {};
}

} // namespace kelbo
