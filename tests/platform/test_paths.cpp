#include "platform/paths.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using kelbo::platform::UserDir;

namespace {

// The lines of a user-dirs.dirs file as GLib reads them.
TEST(UserDirsFile, EntriesAreReadAsTheDesktopReadsThem) {
    const fs::path home = "/home/me";
    struct Case {
        const char* what;
        const char* text;
        std::optional<fs::path> expected;
    } cases[] = {
        {"under home", "XDG_DOCUMENTS_DIR=\"$HOME/文档\"\n", "/home/me/文档"},
        {"absolute", "XDG_DOCUMENTS_DIR=\"/data/docs\"\n", "/data/docs"},
        {"blanks around", "  \tXDG_DOCUMENTS_DIR \t= \"$HOME/Docs\"", "/home/me/Docs"},
        {"trailing slash", "XDG_DOCUMENTS_DIR=\"$HOME/Docs/\"\n", "/home/me/Docs"},
        {"disabled: the home itself", "XDG_DOCUMENTS_DIR=\"$HOME/\"\n", "/home/me"},
        {"the last line wins", "XDG_DOCUMENTS_DIR=\"$HOME/A\"\nXDG_DOCUMENTS_DIR=\"$HOME/B\"\n",
         "/home/me/B"},
        {"among the others",
         "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/桌面\"\n"
         "XDG_DOCUMENTS_DIR=\"$HOME/文档\"\nXDG_MUSIC_DIR=\"$HOME/音乐\"\n",
         "/home/me/文档"},
        {"relative values are ignored", "XDG_DOCUMENTS_DIR=\"Docs\"\n", std::nullopt},
        {"unquoted values are ignored", "XDG_DOCUMENTS_DIR=$HOME/Docs\n", std::nullopt},
        {"no closing quote", "XDG_DOCUMENTS_DIR=\"$HOME/Docs\n", std::nullopt},
        {"commented out", "# XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n", std::nullopt},
        {"a longer key", "XDG_DOCUMENTS_DIRS=\"$HOME/Docs\"\n", std::nullopt},
        {"another key only", "XDG_DOWNLOAD_DIR=\"$HOME/下载\"\n", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kelbo::platform::user_dirs_entry(c.text, "XDG_DOCUMENTS_DIR", home), c.expected)
            << c.what;
}

class UserDirs : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "kelbo-home-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        home_ = pattern;
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DOCUMENTS_DIR", "XDG_DOWNLOAD_DIR"})
            if (const char* v = std::getenv(name)) saved_.emplace_back(name, v);
            else saved_.emplace_back(name, std::nullopt);
        setenv("HOME", home_.c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("XDG_DOCUMENTS_DIR");
        unsetenv("XDG_DOWNLOAD_DIR");
    }
    void TearDown() override {
        for (auto& [name, value] : saved_)
            if (value) setenv(name.c_str(), value->c_str(), 1);
            else unsetenv(name.c_str());
        std::error_code ec;
        fs::remove_all(home_, ec);
    }
    void write_dirs(const fs::path& config, const std::string& text) {
        fs::create_directories(config);
        std::ofstream(config / "user-dirs.dirs") << text;
    }

    fs::path home_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(UserDirs, TheDesktopsNamesComeFirstThenTheEnvironmentThenTheEnglishDefault) {
    EXPECT_EQ(kelbo::platform::user_dir(UserDir::documents), home_ / "Documents");
    setenv("XDG_DOCUMENTS_DIR", "/elsewhere/docs", 1);
    EXPECT_EQ(kelbo::platform::user_dir(UserDir::documents), fs::path("/elsewhere/docs"));
    // Read afresh: a folder renamed while the program runs is found.
    write_dirs(home_ / ".config", "XDG_DOCUMENTS_DIR=\"$HOME/文档\"\nXDG_DOWNLOAD_DIR=\"$HOME/下载\"\n");
    EXPECT_EQ(kelbo::platform::user_dir(UserDir::documents), home_ / "文档");
    EXPECT_EQ(kelbo::platform::documents_dir(), home_ / "文档");
    EXPECT_EQ(kelbo::platform::user_dir(UserDir::download), home_ / "下载");
    EXPECT_EQ(kelbo::platform::user_dir(UserDir::videos), home_ / "Videos");
    // The configuration folder may be moved.
    const fs::path config = home_ / "cfg";
    write_dirs(config, "XDG_DOCUMENTS_DIR=\"/srv/共享文档\"\n");
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    EXPECT_EQ(kelbo::platform::user_dir(UserDir::documents), fs::path("/srv/共享文档"));
    EXPECT_EQ(kelbo::platform::user_dir(UserDir::download), home_ / "Downloads");
}

} // namespace
