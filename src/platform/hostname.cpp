#include "platform/hostname.h"

#include <climits>
#include <cstdlib>
#include <optional>
#include <unistd.h>

#include "platform/utf8.h"

namespace kelbo::platform {

namespace {

constexpr const char* kFallbackName = "Kelbo 桌面端";
constexpr std::size_t kMaxNameBytes = 100;

// An environment value that is set and valid text; a set but blank value still counts as set.
std::optional<std::string> env_text(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !is_valid_utf8(value))
        return std::nullopt;
    return std::string(value);
}

std::string system_hostname() {
    char buffer[HOST_NAME_MAX + 1] = {};
    if (gethostname(buffer, sizeof buffer - 1) != 0)
        return {};
    std::string name(buffer);
    return is_valid_utf8(name) ? name : std::string();
}

} // namespace

std::string device_name() {
    std::optional<std::string> raw = env_text("COMPUTERNAME");
    if (!raw)
        raw = env_text("HOSTNAME");
    if (!raw)
        raw = system_hostname();
    std::string name(trim_unicode_space(*raw));
    if (name.empty() || name.size() > kMaxNameBytes)
        return kFallbackName;
    return name;
}

} // namespace kelbo::platform
