#include "platform/hostname.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <optional>
#include <unistd.h>

namespace {

// Sets or clears an environment variable for one test and puts the old value back.
class EnvOverride {
  public:
    EnvOverride(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvOverride() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

std::string system_hostname() {
    char buffer[HOST_NAME_MAX + 1] = {};
    gethostname(buffer, sizeof buffer - 1);
    return buffer;
}

struct NameCase {
    const char* label;
    const char* computername; // nullptr: unset
    const char* hostname;     // nullptr: unset
    std::string expected;     // "<system>": gethostname()
};

class DeviceName : public ::testing::TestWithParam<NameCase> {};

TEST_P(DeviceName, FollowsSourceOrder) {
    const NameCase& c = GetParam();
    EnvOverride computer("COMPUTERNAME", c.computername);
    EnvOverride host("HOSTNAME", c.hostname);
    std::string expected = c.expected == "<system>" ? system_hostname() : c.expected;
    if (expected.empty() || expected.size() > 100)
        expected = "Kelbo 桌面端";
    EXPECT_EQ(kelbo::platform::device_name(), expected);
}

const std::string k100(100, 'n');
const std::string k101(101, 'n');

INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceName,
    ::testing::Values(NameCase{"computername_first", "  DESK-1 \t", "host", "DESK-1"},
                      NameCase{"hostname_second", nullptr, "\u3000host-2\n", "host-2"},
                      NameCase{"blank_computername_is_final", "  ", "host", "Kelbo 桌面端"},
                      NameCase{"invalid_computername_skipped", "\xff\xfe", "host", "host"},
                      NameCase{"system_name_last", nullptr, nullptr, "<system>"},
                      NameCase{"hundred_bytes_kept", k100.c_str(), nullptr, k100},
                      NameCase{"too_long_replaced", k101.c_str(), nullptr, "Kelbo 桌面端"},
                      NameCase{"chinese_name", "我的电脑", nullptr, "我的电脑"}),
    [](const auto& info) { return std::string(info.param.label); });

} // namespace
