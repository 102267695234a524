#include "platform/child_registry.h"

#include <array>
#include <atomic>
#include <csignal>

#include "platform/process.h"

namespace kelbo::platform {

namespace {
// Far more helpers than the media commands and the remote session ever run at once.
constexpr std::size_t kSlots = 512;

std::array<std::atomic<pid_t>, kSlots> g_groups{};
std::atomic<bool> g_killed{false};

static_assert(std::atomic<pid_t>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);
} // namespace

namespace detail {

bool record_child_group(pid_t group) noexcept {
    for (auto& slot : g_groups) {
        pid_t empty = 0;
        if (slot.compare_exchange_strong(empty, group))
            return true;
    }
    return false;
}

void forget_child_group(pid_t group) noexcept {
    for (auto& slot : g_groups) {
        pid_t expected = group;
        if (slot.compare_exchange_strong(expected, 0))
            return;
    }
}

bool sidecars_killed() noexcept {
    return g_killed.load();
}

} // namespace detail

void kill_sidecars() noexcept {
    // The flag goes first: a spawner that records its child after this scan sees it and ends
    // the child itself, so no helper slips through between spawn and record.
    g_killed.store(true);
    for (auto& slot : g_groups) {
        pid_t group = slot.load();
        if (group > 0)
            ::kill(-group, SIGKILL);
    }
}

std::size_t recorded_sidecar_count() noexcept {
    std::size_t n = 0;
    for (auto& slot : g_groups)
        if (slot.load() > 0)
            ++n;
    return n;
}

} // namespace kelbo::platform
