#include "platform/instance_lock.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/sys_error.h"
#include "common/text_format.h"

namespace kelbo::platform {

namespace {

// The data folder is what two programs must not share: page storage, window state and resource
// packs all live there, and two sessions (a second login, su without one) can reach the same
// one with runtime folders of their own. The session's runtime folder is private to the user;
// /tmp is shared, so that last fallback's name carries the user id and the file's owner is
// checked after opening it.
std::string lock_path(const std::string& name,
                      const std::optional<std::filesystem::path>& data_folder) {
    if (data_folder && !data_folder->empty())
        return (*data_folder / (name + ".lock")).string();
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime == '/')
        return format_text("{}/{}.lock", runtime, name);
    return format_text("/tmp/{}-{}.lock", name, geteuid());
}

InstanceLock report_unavailable(const std::string& path, const std::string& reason) {
    std::fprintf(stderr, "%s\n",
                 format_text("single-instance lock {} unavailable: {}", path, reason).c_str());
    return InstanceLock::unavailable;
}

} // namespace

InstanceLock acquire_instance_lock(const std::string& name,
                                   const std::optional<std::filesystem::path>& data_folder) {
    const std::string path = lock_path(name, data_folder);
    if (data_folder && !data_folder->empty()) {
        std::error_code ec;
        std::filesystem::create_directories(*data_folder, ec);
        if (ec)
            return report_unavailable(path, sys_error_text(ec.value()));
    }
    // O_NOFOLLOW: a planted symlink must not make us create or lock some other file.
    // O_CLOEXEC: a child that inherited the descriptor would keep the lock after we exit.
    int fd;
    do {
        fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return report_unavailable(path, sys_error_text(errno));

    struct stat st {};
    if (fstat(fd, &st) != 0) {
        int err = errno;
        close(fd);
        return report_unavailable(path, sys_error_text(err));
    }
    if (!S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
        close(fd);
        return report_unavailable(path, "not a regular file owned by this user");
    }

    int rc;
    do {
        rc = flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        int err = errno;
        close(fd);
        if (err == EWOULDBLOCK)
            return InstanceLock::already_running;
        return report_unavailable(path, sys_error_text(err));
    }
    // The descriptor stays open, and the lock held, until the process ends.
    return InstanceLock::acquired;
}

} // namespace kelbo::platform
