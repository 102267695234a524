#include "lib/installer.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <gio/gio.h>
#include <optional>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "common/sys_error.h"
#include "common/text_format.h"
#include "platform/paths.h"

extern char** environ;

namespace kelbo {

namespace fs = std::filesystem;

namespace {

// The page shows these as they are.
constexpr std::string_view kBadPath = "非法的安装包路径";
constexpr std::string_view kMissing = "安装包文件不存在";
constexpr std::string_view kNotInstaller = "仅允许运行 exe 安装包";
constexpr std::string_view kStartFailed = "启动安装程序失败：{}";
// What the user needs to know when the desktop has none of the installers below.
constexpr std::string_view kNoPackageInstaller =
    "未找到系统的软件包安装程序（GNOME 软件、Discover 或 GDebi）";
// The path service's own text when it has no folder to give.
constexpr std::string_view kNoAppData = "unknown path";

constexpr auto kExitDelay = std::chrono::milliseconds(800);

#ifdef _WIN32
constexpr std::string_view kInstallerExtensions[] = {"exe"};
#else
constexpr std::string_view kInstallerExtensions[] = {"deb"};

// The graphical package installers of Debian desktops, each with what goes before the package's
// path. Each shows the package and installs it only once the user confirms (asking for the
// administrator's password itself); none is a shell, and the path is one argument of its own.
struct PackageInstaller {
    std::string_view program;
    std::string_view option;
};
constexpr PackageInstaller kPackageInstallers[] = {
    {"gnome-software", "--local-filename"},
    {"plasma-discover", ""},
    {"gdebi-gtk", ""},
    {"qapt-deb-installer", ""},
};
constexpr const char* kDebianPackageType = "application/vnd.debian.binary-package";

// Only absolute folders of PATH count: a relative one would make the choice depend on the
// folder the program was started in.
std::optional<fs::path> find_on_path(std::string_view program, std::string_view path_env) {
    while (!path_env.empty()) {
        auto end = path_env.find(':');
        std::string_view dir = path_env.substr(0, end);
        path_env = end == std::string_view::npos ? std::string_view{} : path_env.substr(end + 1);
        if (!dir.starts_with('/'))
            continue;
        fs::path candidate = fs::path(dir) / program;
        struct stat info {};
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

// The program the desktop opens Debian packages with, as a bare program name, or "".
std::string default_package_handler() {
    std::string name;
    if (GAppInfo* info = g_app_info_get_default_for_type(kDebianPackageType, FALSE)) {
        if (const char* exe = g_app_info_get_executable(info))
            name = fs::path(exe).filename().string();
        g_object_unref(info);
    }
    return name;
}
#endif

bool equals_icase(std::string_view a, std::string_view lower) {
    if (a.size() != lower.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i])
            return false;
    }
    return true;
}

// Decided on the text alone, before anything on disk is looked at: a parent reference anywhere,
// a root, or a drive / UNC / device prefix as the page's platform would read it.
bool is_plain_relative(std::string_view file) {
    if (file.find("..") != std::string_view::npos)
        return false;
    if (file.starts_with('/') || file.starts_with('\\'))
        return false;
    bool letter =
        !file.empty() && ((file[0] >= 'A' && file[0] <= 'Z') || (file[0] >= 'a' && file[0] <= 'z'));
    if (letter && file.size() >= 2 && file[1] == ':')
        return false;
    return true;
}

// The installer runs on after this program ends: no terminal, no inherited descriptors, default
// signal handling (SIGPIPE is ignored here), and its own session.
int spawn_detached(const std::vector<std::string>& command, const fs::path& folder, pid_t& pid) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr,
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::vector<std::string> args = command;
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int rc = posix_spawn(&pid, args[0].c_str(), &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    return rc;
}

} // namespace

#ifndef _WIN32
std::vector<std::string> package_installer_command(const fs::path& package,
                                                   std::string_view path_env,
                                                   std::string_view preferred) {
    std::vector<const PackageInstaller*> order;
    for (const auto& p : kPackageInstallers)
        if (p.program == preferred)
            order.push_back(&p);
    for (const auto& p : kPackageInstallers)
        if (p.program != preferred)
            order.push_back(&p);
    for (const auto* p : order) {
        auto found = find_on_path(p->program, path_env);
        if (!found)
            continue;
        std::vector<std::string> command{found->string()};
        if (!p->option.empty())
            command.emplace_back(p->option);
        command.push_back(package.string());
        return command;
    }
    return {};
}
#endif

bool is_installer_extension(const fs::path& path) {
    std::string ext = path.filename().extension().string();
    if (ext.size() < 2)
        return false;
    std::string_view name(ext);
    name.remove_prefix(1);
    for (auto allowed : kInstallerExtensions)
        if (equals_icase(name, allowed))
            return true;
    return false;
}

Status run_installer(const std::string& file, std::function<void(int)> request_exit) {
    // A NUL would cut the name short for the system while the extension test saw all of it.
    if (!is_plain_relative(file) || file.find('\0') != std::string::npos)
        return fail(std::string(kBadPath));
    auto app_data = platform::app_data_dir();
    if (!app_data)
        return fail(std::string(kNoAppData));
    std::string relative = file;
    for (auto& c : relative)
        if (c == '\\')
            c = '/';
    fs::path full = *app_data / relative;

    std::error_code ec;
    if (!fs::is_regular_file(full, ec))
        return fail(std::string(kMissing));
    if (!is_installer_extension(full))
        return fail(std::string(kNotInstaller));

#ifdef _WIN32
    std::vector<std::string> command{full.string()};
#else
    const char* path_env = std::getenv("PATH");
    auto command =
        package_installer_command(full, path_env ? path_env : "", default_package_handler());
    if (command.empty())
        return fail(format_text(kStartFailed, kNoPackageInstaller));
#endif
    pid_t pid = 0;
    if (int rc = spawn_detached(command, full.parent_path(), pid); rc != 0)
        return fail(format_text(kStartFailed, sys_error_text(rc)));

    // Reaped so that it never lingers as a zombie while this program is still running.
    try {
        std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
    } catch (const std::system_error&) {
    }
    try {
        std::thread([exit = request_exit] {
            std::this_thread::sleep_for(kExitDelay);
            if (exit)
                exit(0);
        }).detach();
    } catch (const std::system_error&) {
        // The installer already runs; without a timer the program ends now rather than never.
        if (request_exit)
            request_exit(0);
    }
    return {};
}

} // namespace kelbo
