#pragma once

namespace kelbo::platform {

// Installs the last-resort handler for fatal signals (on an alternate stack) and std::terminate:
// it ends our helper processes (kill_sidecars) and lets the process die as it would have.
void install_crash_handler() noexcept;

} // namespace kelbo::platform
