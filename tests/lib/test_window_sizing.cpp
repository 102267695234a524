#include <gtest/gtest.h>

#include "lib/window_sizing.h"

using namespace kelbo;

TEST(WindowSizing, FirstRunSizeFromThePrimaryMonitor) {
    struct Case {
        double w, h, scale, expect_w, expect_h;
    } cases[] = {
        {1920, 1080, 1.0, 1600, 918},
        {1920, 1080, 1.25, 1305.6, 734.4},
        {1366, 768, 1.0, 1161.1, 652.8},
        {1280, 720, 1.0, 1088, 640},
        {3840, 2160, 1.5, 1600, 1000},
        {800, 600, 1.0, 1024, 640},
    };
    for (auto& c : cases) {
        LogicalSize s = first_run_window_size(c.w, c.h, c.scale);
        EXPECT_NEAR(s.width, c.expect_w, 1e-9) << c.w << "x" << c.h << "@" << c.scale;
        EXPECT_NEAR(s.height, c.expect_h, 1e-9) << c.w << "x" << c.h << "@" << c.scale;
    }
}
