#pragma once
// Child processes of our own helper programs (ffmpeg, ffprobe). Every child is spawned with an
// argv vector (never a shell) in a process group of its own and recorded, so that
// kill_sidecars() can end exactly the helpers this program started. A helper also ends when this
// program dies without running any exit code (SIGKILL, the out-of-memory killer): the kernel
// sends it SIGKILL then.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "common/result.h"

namespace kelbo::platform {

struct ProcessOutput {
    int exit_code = -1; // -1 when ended by a signal
    std::string stdout_bytes;
    std::string stderr_bytes;
};

// Runs `program` with `args` (argv[1..]), stdin closed, stdout and stderr piped and drained
// together so that neither pipe can fill up and deadlock; waits for the child and reaps it.
// The error is the system's error text of the failure (start, read or wait).
Result<ProcessOutput> run_process(const std::filesystem::path& program,
                                  const std::vector<std::string>& args);

// Receives standard output as it arrives. An error ends the run: the child's group is killed,
// the child reaped, and the run answers that error.
using OutputSink = std::function<Status(std::string_view chunk)>;

// As run_process, but standard output goes to `on_stdout` piece by piece instead of being
// collected, so a long output needs no memory of its size; stdout_bytes stays empty.
Result<ProcessOutput> run_process_streaming(const std::filesystem::path& program,
                                            const std::vector<std::string>& args,
                                            const OutputSink& on_stdout);

// As run_process, but the child's standard output is `out_fd` itself (a file, say): the output
// goes there without passing through us, as fast as the child writes it; stdout_bytes stays
// empty. The descriptor stays ours and open.
Result<ProcessOutput> run_process_to_fd(const std::filesystem::path& program,
                                        const std::vector<std::string>& args, int out_fd);

// A helper that runs beside us with all three standard streams on pipes, for feeding it input
// and reading its output while it runs. It is recorded like every helper; destroying the
// object kills its group and reaps it.
class PipedProcess {
  public:
    // Fails with the system's error text when the pipes cannot be made or the start fails.
    static Result<PipedProcess> start(const std::filesystem::path& program,
                                      const std::vector<std::string>& args);

    PipedProcess(PipedProcess&& other) noexcept;
    PipedProcess& operator=(PipedProcess&& other) noexcept;
    PipedProcess(const PipedProcess&) = delete;
    PipedProcess& operator=(const PipedProcess&) = delete;
    ~PipedProcess();

    // Our ends of its standard input, output and error (close-on-exec); each can be taken once,
    // afterwards the answer is -1.
    int take_stdin() noexcept;
    int take_stdout() noexcept;
    int take_stderr() noexcept;

    // Sends SIGKILL to its group; harmless when it has ended already.
    void terminate() noexcept;
    // True once it has ended (it is not reaped before the object goes).
    bool has_exited() const noexcept;
    pid_t pid() const noexcept { return pid_; }

  private:
    PipedProcess() = default;
    void release() noexcept;
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1, err_ = -1;
};

// Sends SIGKILL to the process group of every recorded helper that still runs. Async-signal-safe:
// takes no lock and allocates nothing, so the crash handler may call it from any thread.
// Helpers started after it ran are killed as soon as they are recorded: it is meant for exit.
void kill_sidecars() noexcept;

// How many spawned helpers are recorded right now (started and not yet reaped).
std::size_t recorded_sidecar_count() noexcept;

} // namespace kelbo::platform
