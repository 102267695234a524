#include "host/compositing.h"

#include <gtest/gtest.h>

namespace {

using kelbo::host::choose_compositing;
using kelbo::host::forced_compositing;

TEST(Compositing, FollowsTheRendererUnlessTheVariableForcesIt) {
    struct Case {
        const char* renderer;
        const char* forced;
        bool composite;
        const char* reason_has;
    } cases[] = {
        // Hardware renderers of the common drivers.
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", nullptr, true, "is hardware"},
        {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-18-amd64)", nullptr, true,
         "is hardware"},
        {"NVIDIA GeForce RTX 3060/PCIe/SSE2", nullptr, true, "is hardware"},
        {"virgl (Intel(R) Iris(R) Xe Graphics)", nullptr, true, "is hardware"},
        // Software rasterisers, in any case and with their version suffixes.
        {"llvmpipe (LLVM 15.0.6, 256 bits)", nullptr, false, "draws in software"},
        {"LLVMPIPE (LLVM 11.0.1, 128 bits)", nullptr, false, "draws in software"},
        {"softpipe", nullptr, false, "draws in software"},
        {"Mesa X11 swrast", nullptr, false, "draws in software"},
        {"Apple Software Renderer", nullptr, false, "draws in software"},
        {"Software Rasterizer", nullptr, false, "draws in software"},
        {"GDI Generic", nullptr, false, "draws in software"},
        {"", nullptr, false, "no GL renderer"},
        // The variable wins both ways, whatever the renderer.
        {"llvmpipe (LLVM 15.0.6, 256 bits)", "on", true, "KELBO_COMPOSITING=on forces it"},
        {"", "1", true, "forces it"},
        {"", "ALWAYS", true, "forces it"},
        {"NVIDIA GeForce RTX 3060/PCIe/SSE2", "off", false, "KELBO_COMPOSITING=off forces it"},
        {"NVIDIA GeForce RTX 3060/PCIe/SSE2", "0", false, "forces it"},
        {"NVIDIA GeForce RTX 3060/PCIe/SSE2", "never", false, "forces it"},
        // An empty or unreadable value leaves the choice to the renderer, and says so.
        {"NVIDIA GeForce RTX 3060/PCIe/SSE2", "", true, "is hardware"},
        {"llvmpipe (LLVM 15.0.6, 256 bits)", "maybe", false, "KELBO_COMPOSITING=maybe is neither"},
        {"NVIDIA GeForce RTX 3060/PCIe/SSE2", "gpu", true, "ignored"},
    };
    for (const auto& c : cases) {
        auto choice = choose_compositing(c.renderer, c.forced);
        EXPECT_EQ(choice.composite, c.composite)
            << c.renderer << " / " << (c.forced ? c.forced : "-");
        EXPECT_NE(choice.reason.find(c.reason_has), std::string::npos) << choice.reason;
        EXPECT_TRUE(choice.reason.starts_with(c.composite ? "compositing on" : "compositing off"))
            << choice.reason;
        // Only a value that settles the choice spares asking the display for its renderer.
        const bool settles = c.forced && std::string_view(choice.reason).ends_with("forces it");
        EXPECT_EQ(forced_compositing(c.forced), settles) << (c.forced ? c.forced : "-");
    }
}

} // namespace
