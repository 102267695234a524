#pragma once
#include <string>

namespace kelbo::platform {

enum class InstanceLock { acquired, already_running, unavailable };

// Takes the per-user single-instance lock named `name` (a lock file in $XDG_RUNTIME_DIR, or an
// owner-checked per-user file under /tmp) for the life of the process. Only "already held" answers
// already_running; any other failure answers unavailable and writes the reason to stderr.
InstanceLock acquire_instance_lock(const std::string& name);

} // namespace kelbo::platform
