#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace kelbo::platform {

enum class InstanceLock { acquired, already_running, unavailable };

// Takes the single-instance lock named `name` for the life of the process: a lock file
// "<name>.lock" in `data_folder` (made when missing), so that two programs never share one data
// folder, whatever session each runs in; without a data folder, in $XDG_RUNTIME_DIR, or an
// owner-checked per-user file under /tmp. Only "already held" answers already_running; any
// other failure answers unavailable and writes the reason to stderr.
InstanceLock acquire_instance_lock(const std::string& name,
                                   const std::optional<std::filesystem::path>& data_folder = {});

} // namespace kelbo::platform
