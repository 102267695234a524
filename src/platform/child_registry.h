#pragma once
// The lock-free record of the process groups of the helpers we spawned, read by kill_sidecars()
// from any thread or signal handler.
#include <sys/types.h>

namespace kelbo::platform::detail {

// Records the group; false when the table is full (the caller must not let the child run).
bool record_child_group(pid_t group) noexcept;
// Drops the group; call it before the child is reaped, while its pid cannot be reused yet.
void forget_child_group(pid_t group) noexcept;
// True once kill_sidecars() has run: a child recorded after that must be ended by its spawner.
bool sidecars_killed() noexcept;

} // namespace kelbo::platform::detail
