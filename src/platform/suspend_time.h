#pragma once
#include <cstdint>

namespace kelbo::platform {

// How long the computer has spent suspended since it booted, in milliseconds: the boot clock
// counts the suspend, the monotonic clock does not. The page tells a suspend (which silences
// every peer for a reason of its own) from its timers merely being throttled in a hidden window.
// -1 when the clocks cannot be read.
std::int64_t suspended_ms();

} // namespace kelbo::platform
