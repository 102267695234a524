#include "lib/autostart.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>

#include "common/atomic_write.h"
#include "common/sys_error.h"
#include "common/text_format.h"
#include "common/unique_fd.h"
#include "platform/paths.h"

namespace kelbo {

namespace fs = std::filesystem;

namespace {

constexpr const char* kReadFailed = "读取开机启动失败：{}";
constexpr const char* kWriteFailed = "写入开机启动失败：{}";
constexpr const char* kExePathFailed = "取程序路径失败：{}";

Result<fs::path> running_executable() {
    std::error_code ec;
    std::string exe = fs::read_symlink("/proc/self/exe", ec).native();
    if (ec)
        return fail(format_text(kExePathFailed, sys_error_text(ec.value())));
    // A program replaced on disk while it runs (a package upgrade) reads as "<path> (deleted)":
    // the entry is meant for the program now at that path.
    constexpr std::string_view kDeleted = " (deleted)";
    if (exe.ends_with(kDeleted))
        exe.resize(exe.size() - kDeleted.size());
    return fs::path(exe);
}

} // namespace

fs::path autostart_entry_path() {
    fs::path config;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/')
        config = xdg;
    else if (auto home = platform::home_dir())
        config = *home / ".config";
    else
        return {};
    return config / "autostart" / "Kelbo.desktop";
}

std::string escape_entry_string(std::string_view text) {
    std::string value;
    for (char c : text) {
        switch (c) {
        case '\\':
            value += "\\\\";
            break;
        case '\n':
            value += "\\n";
            break;
        case '\t':
            value += "\\t";
            break;
        case '\r':
            value += "\\r";
            break;
        default:
            value += c;
        }
    }
    return value;
}

std::string quote_exec_argument(std::string_view path) {
    // Two layers: inside the quotes `"`, `` ` ``, `$` and `\` take a backslash and `%` is doubled
    // (it starts field codes); then the key-file string escapes apply on top, so a literal
    // backslash ends up as four.
    std::string quoted = "\"";
    for (char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        if (c == '%')
            quoted += '%';
        quoted += c;
    }
    quoted += '"';
    return escape_entry_string(quoted);
}

std::string autostart_entry_text(const fs::path& executable) {
    // TryExec makes the session skip the entry once the program is gone (the package removed),
    // instead of failing to start it at every sign-in.
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Kelbo\n"
           "TryExec=" +
           escape_entry_string(executable.native()) +
           "\n"
           "Exec=" +
           quote_exec_argument(executable.native()) +
           "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

Result<bool> get_autostart() {
    fs::path entry = autostart_entry_path();
    if (entry.empty())
        return fail(format_text(kReadFailed, sys_error_text(ENOENT)));
    struct stat st {};
    if (stat(entry.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return false;
        return fail(format_text(kReadFailed, sys_error_text(errno)));
    }
    if (!S_ISREG(st.st_mode))
        return false;
    // An entry that cannot be read is off: the session would not start it either.
    Fd file(::open(entry.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    return file.get() >= 0;
}

Status set_autostart(bool enabled) {
    fs::path entry = autostart_entry_path();
    if (entry.empty())
        return fail(format_text(kWriteFailed, sys_error_text(ENOENT)));
    if (!enabled) {
        std::error_code ignored;
        fs::remove(entry, ignored);
        return {};
    }
    auto exe = running_executable();
    if (!exe)
        return fail(exe.error());
    // The autostart folder does not exist on a fresh profile.
    std::error_code ec;
    fs::create_directories(entry.parent_path(), ec);
    if (ec)
        return fail(format_text(kWriteFailed, sys_error_text(ec.value())));
    if (auto written = atomic_write(entry, autostart_entry_text(*exe)); !written)
        return fail(format_text(kWriteFailed, written.error()));
    return {};
}

} // namespace kelbo
