#include "../support/file_bytes.h"
#include "lib/installer.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using kelbo::is_installer_extension;
using kelbo::package_installer_command;
using kelbo::run_installer;

namespace {

class InstallerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "kelbo-inst-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        base_ = pattern;
        if (const char* old = std::getenv("XDG_DATA_HOME"))
            saved_xdg_ = old;
        ::setenv("XDG_DATA_HOME", base_.c_str(), 1);
        app_ = base_ / "com.kelbo.canvas";
        fs::create_directories(app_ / "update");
        // The only package installers the program can find are the fakes a test puts here.
        bin_ = base_ / "bin";
        fs::create_directories(bin_);
        if (const char* old = std::getenv("PATH"))
            saved_path_ = old;
        ::setenv("PATH", bin_.c_str(), 1);
    }
    void TearDown() override {
        if (saved_xdg_)
            ::setenv("XDG_DATA_HOME", saved_xdg_->c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
        if (saved_path_)
            ::setenv("PATH", saved_path_->c_str(), 1);
        fs::remove_all(base_);
    }

    void put(const std::string& relative, const std::string& bytes, fs::perms mode) {
        fs::path p = app_ / relative;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
        fs::permissions(p, mode);
    }
    void put_program(const fs::path& p, const std::string& bytes, fs::perms mode) {
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
        fs::permissions(p, mode);
    }
    static std::string read(const fs::path& p) { return kelbo::test::read_file(p); }
    // Waits for a file that a started child writes; the wait ends early once it is complete.
    // The limit is generous: starting a program takes a while on a busy machine.
    static bool wait_for_line_count(const fs::path& p, int lines) {
        for (int i = 0; i < 6000; ++i) {
            std::string text = read(p);
            if (std::count(text.begin(), text.end(), '\n') >= lines)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    fs::path base_, app_, bin_;
    std::optional<std::string> saved_xdg_, saved_path_;
};

TEST(InstallerExtension, DebianPackagesInAnyCase) {
    struct Case {
        const char* path;
        bool ok;
    } cases[] = {
        {"update/kelbo_1.2.0_amd64.deb", true},
        {"update/SETUP.DEB", true},
        {"x/Kelbo.Deb", true},
        {"update/.deb", false},
        {"update/setup.", false},
        {"update/setup", false},
        {"update/setup.exe", false},
        {"update/setup.run", false},
        {"x/Kelbo.AppImage", false},
        {"update/setup.deb.txt", false},
        {"update.deb/setup", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_installer_extension(c.path), c.ok) << c.path;
}

TEST_F(InstallerTest, PicksAKnownPackageInstallerFromAbsolutePathFolders) {
    const fs::path a = base_ / "a", b = base_ / "b";
    const auto exec = fs::perms::owner_all;
    put_program(a / "gdebi-gtk", "#!/bin/sh\n", exec);
    put_program(b / "gnome-software", "#!/bin/sh\n", exec);
    put_program(b / "plasma-discover", "#!/bin/sh\n", fs::perms::owner_read);
    put_program(a / "sh", "#!/bin/sh\n", exec);
    fs::create_directories(a / "qapt-deb-installer");
    const fs::path pkg = "/data/update/kelbo.deb";
    using Command = std::vector<std::string>;
    struct Case {
        std::string path_env;
        std::string preferred;
        Command expected;
    } cases[] = {
        {a.string(), "", {(a / "gdebi-gtk").string(), pkg.string()}},
        {a.string() + ":" + b.string(),
         "",
         {(b / "gnome-software").string(), "--local-filename", pkg.string()}},
        {a.string() + ":" + b.string(), "gdebi-gtk", {(a / "gdebi-gtk").string(), pkg.string()}},
        // The desktop's default may be any program: only a known installer is taken from it.
        {a.string() + ":" + b.string(),
         "sh",
         {(b / "gnome-software").string(), "--local-filename", pkg.string()}},
        // A preferred installer that is not there gives way to one that is.
        {b.string(),
         "gdebi-gtk",
         {(b / "gnome-software").string(), "--local-filename", pkg.string()}},
        // Not executable, or a folder of that name: not an installer.
        {(base_ / "none").string() + "::" + b.string(),
         "plasma-discover",
         {(b / "gnome-software").string(), "--local-filename", pkg.string()}},
        {"", "", {}},
        {(base_ / "none").string(), "gdebi-gtk", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(package_installer_command(pkg, c.path_env, c.preferred), c.expected)
            << c.path_env << " / " << c.preferred;

    // A relative folder of PATH would depend on where the program was started.
    auto cwd = fs::current_path();
    fs::current_path(base_);
    EXPECT_TRUE(package_installer_command(pkg, "a", "").empty());
    EXPECT_TRUE(package_installer_command(pkg, ".:b/../a", "gdebi-gtk").empty());
    fs::current_path(cwd);
}

TEST_F(InstallerTest, RefusesPathsBeforeStartingAnything) {
    put_program(bin_ / "gdebi-gtk", "#!/bin/sh\ntouch \"$1.opened\"\n", fs::perms::owner_all);
    put("update/setup.msi", "x", fs::perms::owner_all);
    put("update/.deb", "x", fs::perms::owner_all);
    put("update/setup", "x", fs::perms::owner_all);
    put("update/setup.exe", "x", fs::perms::owner_all);
    put("update/setup.run", "x", fs::perms::owner_all);
    fs::create_directories(app_ / "update" / "folder.deb");
    bool exited = false;
    struct Case {
        std::string file;
        const char* message;
    } cases[] = {
        {"../setup.deb", "非法的安装包路径"},
        {"update/../update/setup.deb", "非法的安装包路径"},
        {"update/setup..deb", "非法的安装包路径"},
        {"/tmp/setup.deb", "非法的安装包路径"},
        {"\\Temp\\setup.deb", "非法的安装包路径"},
        {"C:\\Temp\\setup.deb", "非法的安装包路径"},
        {"C:setup.deb", "非法的安装包路径"},
        {"\\\\server\\share\\setup.deb", "非法的安装包路径"},
        {"\\\\?\\C:\\setup.deb", "非法的安装包路径"},
        // "update/setup" exists and has no installer extension: the NUL must not hide that.
        {std::string("update/setup\0.deb", 17), "非法的安装包路径"},
        {"update/absent.deb", "安装包文件不存在"},
        {"update/folder.deb", "安装包文件不存在"},
        {"", "安装包文件不存在"},
        {"update/setup.msi", "仅允许运行 exe 安装包"},
        {"update/.deb", "仅允许运行 exe 安装包"},
        {"update/setup", "仅允许运行 exe 安装包"},
        {"update\\setup.exe", "仅允许运行 exe 安装包"},
        {"update/setup.run", "仅允许运行 exe 安装包"},
    };
    for (const auto& c : cases) {
        auto r = run_installer(c.file, [&](int) { exited = true; });
        ASSERT_FALSE(r) << c.file;
        EXPECT_EQ(r.error(), c.message) << c.file;
    }
    EXPECT_FALSE(exited);
    for (const auto& entry : fs::recursive_directory_iterator(app_))
        EXPECT_FALSE(entry.path().string().ends_with(".opened")) << entry.path();
}

TEST_F(InstallerTest, FailsWithoutAWorkingPackageInstaller) {
    put("update/kelbo.deb", "!<arch>\n", fs::perms::owner_read | fs::perms::owner_write);
    bool exited = false;
    auto none = run_installer("update/kelbo.deb", [&](int) { exited = true; });
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(),
              "启动安装程序失败：未找到系统的软件包安装程序（GNOME 软件、Discover 或 GDebi）");

    put_program(bin_ / "gdebi-gtk", "no interpreter line, not a program", fs::perms::owner_all);
    auto broken = run_installer("update/kelbo.deb", [&](int) { exited = true; });
    ASSERT_FALSE(broken);
    EXPECT_TRUE(broken.error().starts_with("启动安装程序失败：")) << broken.error();
    EXPECT_TRUE(broken.error().ends_with("(os error 8)")) << broken.error();
    EXPECT_FALSE(exited);
}

TEST_F(InstallerTest, HandsThePackageToTheInstallerDetachedInItsFolderThenAsksToExit) {
    // The fake installer reports its working folder, its arguments, its session and its standard
    // input. PATH holds only the fakes' folder, so the tools it uses are named in full.
    const std::string fake = "#!/bin/sh\n"
                             "{ /bin/pwd; echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done\n"
                             "  sid=$(/bin/sed 's/.*) //' /proc/$$/stat | /usr/bin/cut -d' ' -f4)\n"
                             "  [ \"$sid\" = \"$$\" ] && echo own-session || echo shared-session\n"
                             "  /bin/readlink /proc/$$/fd/0; } > \"$HOME_OUT/started.txt.part\"\n"
                             "/bin/mv \"$HOME_OUT/started.txt.part\" \"$HOME_OUT/started.txt\"\n";
    put_program(bin_ / "gnome-software", fake, fs::perms::owner_all);
    ::setenv("HOME_OUT", base_.c_str(), 1);
    for (std::string file : {"update/安装 Kelbo.deb", "update\\nested\\kelbo_1.2.0_amd64.DEB"}) {
        SCOPED_TRACE(file);
        fs::remove(base_ / "started.txt");
        std::string on_disk = file;
        for (auto& c : on_disk)
            if (c == '\\')
                c = '/';
        fs::path package = app_ / on_disk;
        put(on_disk, "!<arch>\n", fs::perms::owner_read | fs::perms::owner_write);

        auto exit_code = std::make_shared<std::promise<int>>();
        auto asked = exit_code->get_future();
        auto started = std::chrono::steady_clock::now();
        auto r = run_installer(file, [exit_code](int code) { exit_code->set_value(code); });
        ASSERT_TRUE(r) << r.error();

        ASSERT_TRUE(wait_for_line_count(base_ / "started.txt", 6));
        EXPECT_EQ(read(base_ / "started.txt"), package.parent_path().string() +
                                                   "\n2\n--local-filename\n" + package.string() +
                                                   "\nown-session\n/dev/null\n");
        // A package is data: it is opened, never made executable.
        EXPECT_EQ(fs::status(package).permissions() & fs::perms::owner_exec, fs::perms::none);

        ASSERT_EQ(asked.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        EXPECT_EQ(asked.get(), 0);
        EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(800));
    }
    ::unsetenv("HOME_OUT");
}

} // namespace
