#include <string>

#include <gtest/gtest.h>

#include "common/bounded_json.h"

namespace kelbo {
namespace {

std::string nested(std::size_t depth, const std::string& inner = "") {
    return std::string(depth, '[') + inner + std::string(depth, ']');
}

TEST(BoundedJson, DepthCountsArraysAndObjectsOutsideStrings) {
    struct Case {
        std::string text;
        std::size_t limit;
        bool within;
    };
    const Case cases[] = {
        {"1", 0, true},
        {"[]", 1, true},
        {"[[]]", 1, false},
        {R"({"a":[1,{"b":2}]})", 3, true},
        {R"({"a":[1,{"b":2}]})", 2, false},
        {R"(["[[[[", "{{{{"])", 1, true},   // brackets inside strings
        {R"(["\"[[[[", 1])", 1, true},      // an escaped quote does not end the string
        {R"(["\\", [[]]])", 2, false},      // an escaped backslash does
        {"]]]][[", 2, true},                // not JSON, but never deeper than 2
        {nested(64), 64, true},
        {nested(65), 64, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(json_depth_within(c.text, c.limit), c.within) << c.text << " / " << c.limit;
}

TEST(BoundedJson, TooDeepIsTreatedAsNotJson) {
    const std::string deep = R"({"type":"ping","t":)" + nested(150'000, "0") + "}";
    EXPECT_TRUE(parse_bounded_json(deep).is_discarded());
    EXPECT_TRUE(parse_bounded_json<nlohmann::ordered_json>(deep).is_discarded());
    EXPECT_TRUE(parse_bounded_json("not json").is_discarded());

    // The limit is the one the relay sessions use: 63 arrays inside the object are fine.
    auto fits = parse_bounded_json<nlohmann::ordered_json>(R"({"t":)" + nested(63, "1") + "}");
    ASSERT_TRUE(fits.is_object());
    EXPECT_EQ(fits.dump(), R"({"t":)" + nested(63, "1") + "}");
    EXPECT_TRUE(parse_bounded_json(R"({"t":)" + nested(64, "1") + "}").is_discarded());
}

} // namespace
} // namespace kelbo
