#include "lib/autostart.h"

#include <gtest/gtest.h>

#include <gio/gdesktopappinfo.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

class Autostart : public ::testing::Test {
  protected:
    void SetUp() override {
        if (const char* old = std::getenv("XDG_CONFIG_HOME"))
            old_ = old;
        config_ = fs::temp_directory_path() / ("kelbo-autostart-" + std::to_string(getpid()));
        fs::remove_all(config_);
        setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
    }
    void TearDown() override {
        if (old_)
            setenv("XDG_CONFIG_HOME", old_->c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        chmod(config_.c_str(), 0700);
        fs::remove_all(config_);
    }
    fs::path entry() const { return config_ / "autostart" / "Kelbo.desktop"; }

    fs::path config_;
    std::optional<std::string> old_;
};

TEST_F(Autostart, OnAndOffOnAFreshProfile) {
    ASSERT_EQ(kelbo::autostart_entry_path(), entry());
    EXPECT_EQ(kelbo::get_autostart(), false);
    // Neither the config folder nor its autostart folder exists yet.
    ASSERT_TRUE(kelbo::set_autostart(true)) << kelbo::set_autostart(true).error();
    EXPECT_EQ(kelbo::get_autostart(), true);
    ASSERT_TRUE(kelbo::set_autostart(true));
    const std::string text = read_all(entry());
    const std::string exe = fs::read_symlink("/proc/self/exe").string();
    EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos);
    EXPECT_NE(text.find("\nExec=" + kelbo::quote_exec_argument(exe) + "\n"), std::string::npos);
    EXPECT_NE(text.find("\nTryExec=" + exe + "\n"), std::string::npos);
    EXPECT_NE(text.find("\nType=Application\n"), std::string::npos);
    EXPECT_EQ(std::distance(fs::directory_iterator(entry().parent_path()), {}), 1);

    EXPECT_TRUE(kelbo::set_autostart(false));
    EXPECT_EQ(kelbo::get_autostart(), false);
    EXPECT_FALSE(fs::exists(entry()));
    EXPECT_TRUE(kelbo::set_autostart(false)); // already off
}

TEST_F(Autostart, NonFileEntryReadsAsOff) {
    fs::create_directories(entry());
    EXPECT_EQ(kelbo::get_autostart(), false);
}

// get_autostart() in a child process, without root's right to read anything when run as root:
// 1 on, 0 off, 2 failed.
int autostart_as_user() {
    pid_t child = fork();
    if (child == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(3);
        auto on = kelbo::get_autostart();
        _exit(!on ? 2 : *on ? 1 : 0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(Autostart, OnlyAReadableFileReadsAsOn) {
    ASSERT_TRUE(kelbo::set_autostart(true));
    // The folders must let the other user through for the entry itself to be what is refused.
    for (const fs::path& dir : {config_, entry().parent_path()})
        chmod(dir.c_str(), 0755);
    chmod(entry().c_str(), 0644);
    EXPECT_EQ(autostart_as_user(), 1);
    chmod(entry().c_str(), 0);
    EXPECT_EQ(autostart_as_user(), 0);

    fs::remove(entry());
    fs::create_symlink(config_ / "nowhere", entry());
    EXPECT_EQ(kelbo::get_autostart(), false) << "a dangling link";
}

TEST_F(Autostart, UnwritableFolderReportsWriteFailure) {
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes through folder permissions";
    fs::create_directories(config_);
    chmod(config_.c_str(), 0500);
    auto result = kelbo::set_autostart(true);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with("写入开机启动失败：")) << result.error();
}

TEST_F(Autostart, BlockedFolderReportsWriteFailure) {
    fs::create_directories(config_);
    std::ofstream(config_ / "autostart") << "a file where the folder belongs";
    auto result = kelbo::set_autostart(true);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with("写入开机启动失败：")) << result.error();
    EXPECT_TRUE(result.error().ends_with(")")) << result.error();
}

// The entry as the session reads it (GLib's desktop-entry reader, as the autostart of GNOME and
// others use): it starts the program at exactly its path, and once the program is gone (the
// package removed) the entry is skipped instead of failing at every sign-in.
TEST_F(Autostart, SessionStartsTheProgramOnlyWhileItExists) {
    // (GLib looks Exec's program up before it expands "%%", so no "%" in this path.)
    const fs::path dir = config_ / "programs" / "My Apps $HOME \"q\" `x`";
    fs::create_directories(dir);
    const fs::path program = dir / "kelbo";
    std::ofstream(program) << "#!/bin/sh\n";
    fs::permissions(program, fs::perms::owner_all);
    const fs::path file = config_ / "entry.desktop";

    std::ofstream(file) << kelbo::autostart_entry_text(program);
    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(file.c_str());
    ASSERT_NE(info, nullptr) << "the entry of an existing program is not read";
    gchar** argv = nullptr;
    ASSERT_TRUE(
        g_shell_parse_argv(g_app_info_get_commandline(G_APP_INFO(info)), nullptr, &argv, nullptr));
    EXPECT_EQ(g_strv_length(argv), 1u);
    EXPECT_EQ(std::string(argv[0]), program.native());
    g_strfreev(argv);
    g_object_unref(info);

    fs::remove(program);
    EXPECT_EQ(g_desktop_app_info_new_from_filename(file.c_str()), nullptr)
        << "the entry of a removed program still starts something";
}

struct QuoteCase {
    const char* path;
    const char* value;
};

class ExecQuoting : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(ExecQuoting, FollowsDesktopEntryRules) {
    EXPECT_EQ(kelbo::quote_exec_argument(GetParam().path), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExecQuoting,
    ::testing::Values(QuoteCase{"/opt/kelbo/kelbo", R"("/opt/kelbo/kelbo")"},
                      QuoteCase{"/home/me/My Apps/kelbo", R"("/home/me/My Apps/kelbo")"},
                      QuoteCase{"/a\"b", R"("/a\\"b")"}, QuoteCase{"/a$b`c", R"("/a\\$b\\`c")"},
                      QuoteCase{"/a\\b", R"("/a\\\\b")"}, QuoteCase{"/100%/k", R"("/100%%/k")"},
                      QuoteCase{"/a\nb", R"("/a\nb")"}, QuoteCase{"/桌面/k", R"("/桌面/k")"}));

} // namespace
