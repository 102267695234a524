#include "lib/permissions.h"

#include <gtest/gtest.h>

#include <set>

#include "lib/permissions_table.h"

namespace kp = kelbo::permissions;

namespace {

struct AccessCase {
    const char* plugin;
    const char* command;
    const char* window;
    bool app_page;
    bool allowed;
};

class AccessCheck : public ::testing::TestWithParam<AccessCase> {};

TEST_P(AccessCheck, GrantsOnlyTheTableToTheMainWindowOfTheOwnPage) {
    const AccessCase& c = GetParam();
    auto result = kp::check_plugin_call(c.plugin, c.command, c.window, c.app_page);
    if (c.allowed) {
        EXPECT_TRUE(result) << result.error();
    } else {
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), std::string("Command plugin:") + c.plugin + "|" + c.command +
                                      " not allowed by ACL");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AccessCheck,
    ::testing::Values(AccessCase{"dialog", "open", "main", true, true},
                      AccessCase{"dialog", "save", "main", true, true},
                      AccessCase{"dialog", "message", "main", true, false},
                      AccessCase{"dialog", "ask", "main", true, false},
                      AccessCase{"window-state", "save_window_state", "main", true, false},
                      AccessCase{"window-state", "restore_state", "main", true, false},
                      AccessCase{"window", "minimize", "main", true, true},
                      AccessCase{"window", "start_resize_dragging", "main", true, true},
                      AccessCase{"window", "is_maximized", "main", true, true},
                      AccessCase{"window", "show", "main", true, false},
                      AccessCase{"window", "set_focus", "main", true, false},
                      AccessCase{"window", "set_size", "main", true, false},
                      AccessCase{"fs", "write_file", "main", true, true},
                      AccessCase{"fs", "write_file", "settings", true, false},
                      AccessCase{"fs", "write_file", "Main", true, false},
                      AccessCase{"fs", "write_file", "main2", true, false},
                      AccessCase{"fs", "write_file", "", true, false},
                      AccessCase{"fs", "write_file", "main", false, false},
                      AccessCase{"event", "listen", "main", false, false},
                      AccessCase{"path", "resolve_directory", "main", true, true},
                      AccessCase{"fs", "watch", "main", true, false},
                      AccessCase{"shell", "open", "main", true, false}));

TEST(GrantTable, HoldsTheGrantedKeysOfElevenPlugins) {
    std::set<std::string> keys, plugins;
    for (const kp::GrantEntry& entry : kp::grant_entries()) {
        keys.insert(kp::command_key(entry.plugin, entry.command));
        plugins.insert(std::string(entry.plugin));
        EXPECT_TRUE(entry.local);
        ASSERT_EQ(entry.windows.size(), 1u);
        EXPECT_EQ(entry.windows[0], "main");
    }
    // 117, and the conditional write's three: read_text_file_tagged, write_text_file_if,
    // clean_temps.
    EXPECT_EQ(keys.size(), 120u);
    EXPECT_EQ(plugins.size(), 11u);
    EXPECT_EQ(plugins.count("window-state"), 0u);
    EXPECT_EQ(kp::command_scopes().size(), 11u);
}

TEST(OwnCommands, OwnPageUncheckedRemotePageRefused) {
    EXPECT_TRUE(kp::check_own_command("open_url", true, true));
    EXPECT_EQ(kp::check_own_command("no_such", false, true).error(), "Command no_such not found");
    EXPECT_EQ(kp::check_own_command("open_url", true, false).error(),
              "Command open_url not allowed by ACL");
    EXPECT_EQ(kp::check_own_command("no_such", false, false).error(),
              "Command no_such not allowed by ACL");
}

const std::string kAppData = "/home/u/.local/share/com.kelbo.canvas";

struct PathCase {
    const char* command;
    std::string path;
    bool allowed;
};

class PathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(PathTest, ScopesOfTheCommandAndTheAppDataFolder) {
    const PathCase& c = GetParam();
    auto result = kp::check_fs_path(c.command, c.path, std::filesystem::path(kAppData));
    if (c.allowed) {
        EXPECT_TRUE(result) << result.error();
    } else {
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), "forbidden path: " + c.path);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PathTest,
    ::testing::Values(
        // Project folders anywhere on disk.
        PathCase{"write_file", "/mnt/data/proj/a.bin", true},
        PathCase{"write_text_file", "/mnt/data/proj/project.json", true},
        PathCase{"mkdir", "/mnt/data/proj/canvases", true},
        PathCase{"remove", "/mnt/data/proj/old", true},
        PathCase{"rename", "/mnt/data/proj/a", true},
        PathCase{"copy_file", "/mnt/data/proj/b", true},
        PathCase{"read_file", "/home/u/.hidden/a.png", true},
        PathCase{"read_text_file", "/mnt/data/proj/project.json", true},
        PathCase{"read_text_file_tagged", "/mnt/data/proj/project.json", true},
        PathCase{"write_text_file_if", "/mnt/data/proj/project.json", true},
        PathCase{"clean_temps", "/mnt/data/proj", true}, PathCase{"read_dir", "/", true},
        PathCase{"stat", "/mnt/data/proj", true}, PathCase{"exists", "/mnt/data/proj", true},
        PathCase{"open", "/mnt/data/proj/x", true},
        // create and truncate reach the application data folder only.
        PathCase{"create", "/mnt/data/proj/a.bin", false},
        PathCase{"truncate", "/mnt/data/proj/a.bin", false},
        PathCase{"create", kAppData + "/dist/incoming/1.2.0.zip", true},
        PathCase{"truncate", kAppData + "/update/x", true}, PathCase{"create", kAppData, true},
        PathCase{"create", kAppData + "/", true},
        PathCase{"create", kAppData + "/../other/x", false},
        PathCase{"create", kAppData + "-evil/x", false},
        PathCase{"create", "/home/u/.local/share", false},
        // Not a command of the table: the global scope only.
        PathCase{"watch", "/mnt/data/x", false}, PathCase{"watch", kAppData + "/x", true},
        // Relative paths name nothing definite.
        PathCase{"write_file", "proj/a.bin", false}));

TEST(PathTestFolders, AppDataIsMatchedLiterallyAndMayBeUnknown) {
    const std::filesystem::path odd = "/home/u/[x]*?";
    EXPECT_TRUE(kp::check_fs_path("create", "/home/u/[x]*?/a", odd));
    EXPECT_FALSE(kp::check_fs_path("create", "/home/u/xyz/a", odd));
    EXPECT_FALSE(kp::check_fs_path("create", "/home/u/x/a", odd));
    EXPECT_EQ(kp::check_fs_path("create", kAppData + "/a", std::nullopt).error(),
              "forbidden path: " + kAppData + "/a");
    EXPECT_TRUE(kp::check_fs_path("write_file", kAppData + "/a", std::nullopt));
}

struct GlobCase {
    const char* pattern;
    const char* text;
    bool matches;
};

class Glob : public ::testing::TestWithParam<GlobCase> {};

TEST_P(Glob, Matches) {
    EXPECT_EQ(kp::glob_match(GetParam().pattern, GetParam().text), GetParam().matches)
        << GetParam().pattern << " ~ " << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Glob,
    ::testing::Values(GlobCase{"**", "/a/.b/c", true}, GlobCase{"/a/**", "/a/b/c", true},
                      GlobCase{"/a/**", "/a", false}, GlobCase{"/a/*", "/a/b", true},
                      GlobCase{"/a/*", "/a/b/c", false}, GlobCase{"/a/?", "/a/b", true},
                      GlobCase{"/a/?", "/a//", false}, GlobCase{"\\*", "*", true},
                      GlobCase{"\\*", "x", false}, GlobCase{"main", "main", true},
                      GlobCase{"main", "mainx", false}, GlobCase{"", "", true}));

} // namespace
