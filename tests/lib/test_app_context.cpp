#include <gtest/gtest.h>

#include "lib/app_context.h"

using namespace kelbo;

TEST(AppContext, CompiledInConfiguration) {
    auto ctx = build_app_context(assets::PageAssetSet({}));
    ASSERT_TRUE(ctx) << ctx.error();
    EXPECT_EQ(ctx->product_name, "Kelbo");
    EXPECT_EQ(ctx->identifier, "com.kelbo.canvas");
    EXPECT_EQ(ctx->package_name, "kelbo");
    EXPECT_EQ(ctx->authors, std::vector<std::string>{"you"});
    EXPECT_EQ(ctx->description, "Kelbo 画布");
    auto parts = parse_semver(ctx->version);
    ASSERT_TRUE(parts);
    EXPECT_EQ(ctx->version_parts, *parts);
    EXPECT_EQ(ctx->window.label, "main");
    EXPECT_FALSE(ctx->window.decorations);
}

TEST(AppContext, SemanticVersions) {
    using V = std::array<unsigned, 3>;
    struct Case {
        const char* text;
        std::optional<V> parts;
    } cases[] = {
        {"1.1.2", V{1, 1, 2}},
        {"0.0.0", V{0, 0, 0}},
        {"10.20.30-beta.1", V{10, 20, 30}},
        {"1.2.3+build.5", V{1, 2, 3}},
        {"1.2", std::nullopt},
        {"1.2.3.4", std::nullopt},
        {"01.2.3", std::nullopt},
        {"1.2.x", std::nullopt},
        {"1..3", std::nullopt},
        {"1.2.3-", std::nullopt},
        {"", std::nullopt},
        {"v1.2.3", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_semver(c.text), c.parts) << c.text;
}
