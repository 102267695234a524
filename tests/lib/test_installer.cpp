#include "lib/installer.h"
#include "../support/file_bytes.h"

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

namespace fs = std::filesystem;
using kelbo::is_installer_extension;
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
    }
    void TearDown() override {
        if (saved_xdg_)
            ::setenv("XDG_DATA_HOME", saved_xdg_->c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
        fs::remove_all(base_);
    }

    void put(const std::string& relative, const std::string& bytes, fs::perms mode) {
        fs::path p = app_ / relative;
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

    fs::path base_, app_;
    std::optional<std::string> saved_xdg_;
};

TEST(InstallerExtension, RunAndAppImageInAnyCase) {
    struct Case {
        const char* path;
        bool ok;
    } cases[] = {
        {"update/setup.run", true},  {"update/SETUP.RUN", true},      {"x/Kelbo.AppImage", true},
        {"x/kelbo.appimage", true},  {"x/kelbo-1.1.2.run", true},     {"update/.run", false},
        {"update/setup.", false},    {"update/setup", false},         {"update/setup.exe", false},
        {"update/setup.msi", false}, {"update/setup.run.txt", false}, {"update.run/setup", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_installer_extension(c.path), c.ok) << c.path;
}

TEST_F(InstallerTest, RefusesPathsBeforeStartingAnything) {
    put("update/setup.msi", "x", fs::perms::owner_all);
    put("update/.run", "x", fs::perms::owner_all);
    put("update/setup", "x", fs::perms::owner_all);
    put("update/setup.exe", "x", fs::perms::owner_all);
    fs::create_directories(app_ / "update" / "folder.run");
    bool exited = false;
    struct Case {
        std::string file;
        const char* message;
    } cases[] = {
        {"../setup.run", "非法的安装包路径"},
        {"update/../update/setup.run", "非法的安装包路径"},
        {"update/setup..run", "非法的安装包路径"},
        {"/tmp/setup.run", "非法的安装包路径"},
        {"\\Temp\\setup.run", "非法的安装包路径"},
        {"C:\\Temp\\setup.run", "非法的安装包路径"},
        {"C:setup.run", "非法的安装包路径"},
        {"\\\\server\\share\\setup.run", "非法的安装包路径"},
        {"\\\\?\\C:\\setup.run", "非法的安装包路径"},
        // "update/setup" exists and has no installer extension: the NUL must not hide that.
        {std::string("update/setup\0.run", 17), "非法的安装包路径"},
        {"update/absent.run", "安装包文件不存在"},
        {"update/folder.run", "安装包文件不存在"},
        {"", "安装包文件不存在"},
        {"update/setup.msi", "仅允许运行 exe 安装包"},
        {"update/.run", "仅允许运行 exe 安装包"},
        {"update/setup", "仅允许运行 exe 安装包"},
        {"update\\setup.exe", "仅允许运行 exe 安装包"},
    };
    for (const auto& c : cases) {
        auto r = run_installer(c.file, [&](int) { exited = true; });
        ASSERT_FALSE(r) << c.file;
        EXPECT_EQ(r.error(), c.message) << c.file;
    }

    put("update/broken.run", "no interpreter line, not a program", fs::perms::owner_read);
    auto r = run_installer("update/broken.run", [&](int) { exited = true; });
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("启动安装程序失败：")) << r.error();
    EXPECT_TRUE(r.error().ends_with("(os error 8)")) << r.error();
    EXPECT_FALSE(exited);
}

TEST_F(InstallerTest, StartsTheInstallerDetachedInItsFolderThenAsksToExit) {
    // Reports its working folder, argument count, session and standard input.
    const std::string script =
        "#!/bin/sh\n"
        "{ pwd; echo \"$#\";\n"
        "  sid=$(sed 's/.*) //' /proc/$$/stat | cut -d' ' -f4)\n"
        "  [ \"$sid\" = \"$$\" ] && echo own-session || echo shared-session\n"
        "  readlink /proc/$$/fd/0; } > started.txt.part\n"
        "mv started.txt.part started.txt\n";
    for (std::string file : {"update/安装 Kelbo.run", "update\\nested\\Kelbo.AppImage"}) {
        SCOPED_TRACE(file);
        std::string on_disk = file;
        for (auto& c : on_disk)
            if (c == '\\')
                c = '/';
        fs::path folder = (app_ / on_disk).parent_path();
        put(on_disk, script, fs::perms::owner_read | fs::perms::owner_write);

        auto exit_code = std::make_shared<std::promise<int>>();
        auto asked = exit_code->get_future();
        auto started = std::chrono::steady_clock::now();
        auto r = run_installer(file, [exit_code](int code) { exit_code->set_value(code); });
        ASSERT_TRUE(r) << r.error();

        ASSERT_TRUE(wait_for_line_count(folder / "started.txt", 4));
        EXPECT_EQ(read(folder / "started.txt"), folder.string() + "\n0\nown-session\n/dev/null\n");
        EXPECT_NE(fs::status(app_ / on_disk).permissions() & fs::perms::owner_exec,
                  fs::perms::none);

        ASSERT_EQ(asked.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        EXPECT_EQ(asked.get(), 0);
        EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(800));
    }
}

} // namespace
