#pragma once
// Child processes of our own helper programs (ffmpeg, ffprobe). Every child is spawned with an
// argv vector (never a shell) in a process group of its own and recorded, so that
// kill_sidecars() can end exactly the helpers this program started.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"

namespace kelbo::platform {

struct ProcessOutput {
    int exit_code = -1;         // -1 when ended by a signal
    std::string stdout_bytes;
    std::string stderr_bytes;
};

// Runs `program` with `args` (argv[1..]), stdin closed, stdout and stderr piped and drained
// together so that neither pipe can fill up and deadlock; waits for the child and reaps it.
Result<ProcessOutput> run_process(const std::filesystem::path& program,
                                  const std::vector<std::string>& args);

// Sends SIGKILL to the process group of every recorded helper that still runs. Async-signal-safe:
// takes no lock and allocates nothing, so the crash handler may call it from any thread.
void kill_sidecars() noexcept;

} // namespace kelbo::platform
