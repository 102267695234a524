#include "suspend_time.h"

#include <time.h>

namespace kelbo::platform {

namespace {

bool read_ms(clockid_t clock, std::int64_t& out) {
    timespec ts{};
    if (clock_gettime(clock, &ts) != 0)
        return false;
    out = static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
    return true;
}

} // namespace

std::int64_t suspended_ms() {
    std::int64_t boot = 0;
    std::int64_t mono = 0;
    // monotonic first: a suspend between the two reads can only make the figure larger
    if (!read_ms(CLOCK_MONOTONIC, mono) || !read_ms(CLOCK_BOOTTIME, boot))
        return -1;
    return boot >= mono ? boot - mono : 0;
}

} // namespace kelbo::platform
