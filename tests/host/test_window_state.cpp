#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "host/window_state.h"

using namespace kelbo::host;
namespace fs = std::filesystem;

TEST(WindowState, RoundTripAndUnreadableFiles) {
    fs::path dir = fs::temp_directory_path() / ("kelbo-ws-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    fs::path file = dir / ".window-state.json";

    WindowPlacement p{1300, 700, 40, 50, true, true, false};
    ASSERT_TRUE(write_window_state(file, p));
    auto back = read_window_state(file);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->width, 1300);
    EXPECT_EQ(back->height, 700);
    EXPECT_EQ(back->x, 40);
    EXPECT_EQ(back->y, 50);
    EXPECT_TRUE(back->maximized);
    EXPECT_FALSE(back->fullscreen);
    EXPECT_FALSE(back->decorations) << "not written when not known";

    // The decorations flag round-trips both ways; a file without it (or with a non-boolean)
    // leaves the configured value in charge.
    for (bool decorated : {false, true}) {
        p.decorations = decorated;
        ASSERT_TRUE(write_window_state(file, p));
        back = read_window_state(file);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->decorations, std::optional<bool>(decorated));
    }
    std::ofstream(file) << R"({"main":{"width":5,"height":5,"decorations":"yes"}})";
    back = read_window_state(file);
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->decorations);

    // Damaged flags read as off and never stop the start.
    for (const char* text : {R"({"main":{"width":5,"height":5,"maximized":1,"fullscreen":"yes"}})",
                             R"({"main":{"width":5,"height":5,"maximized":null,"fullscreen":[]}})"}) {
        std::ofstream(file) << text;
        back = read_window_state(file);
        ASSERT_TRUE(back) << text;
        EXPECT_FALSE(back->maximized) << text;
        EXPECT_FALSE(back->fullscreen) << text;
    }

    for (const char* text : {"", "{", "[]", "{\"main\":{}}", "{\"main\":{\"width\":0,\"height\":5}}",
                             "{\"main\":{\"width\":\"big\",\"height\":5}}",
                             "{\"main\":{\"width\":10000000000,\"height\":5}}"}) {
        std::ofstream(file) << text;
        EXPECT_FALSE(read_window_state(file)) << text;
    }
    EXPECT_FALSE(read_window_state(dir / "absent.json"));
    fs::remove_all(dir);
}
