#include "platform/process.h"
#include "common/unique_fd.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

#include "common/sys_error.h"
#include "platform/child_registry.h"

extern char** environ;

namespace kelbo::platform {

namespace {

// A write to a pipe whose reader is gone must fail with EPIPE, not end the program.
void ignore_sigpipe_once() {
    static std::once_flag once;
    std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

struct Pipe {
    Fd read, write;
};

Result<Pipe> make_pipe() {
    int fds[2];
    // Close-on-exec, so that a helper spawned at the same time by another thread does not hold
    // our write end open and keep us from seeing the end of the output.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return fail(sys_error_text(errno));
    return Pipe{Fd(fds[0]), Fd(fds[1])};
}

class SpawnSetup {
  public:
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions_);
        posix_spawnattr_init(&attr_);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions_);
        posix_spawnattr_destroy(&attr_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    // `in_fd` -1 gives the helper /dev/null as its input.
    int prepare(int in_fd, int out_fd, int err_fd) {
        if (in_fd < 0) {
            if (int rc = posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0))
                return rc;
        } else if (int rc = posix_spawn_file_actions_adddup2(&actions_, in_fd, 0)) {
            return rc;
        }
        if (int rc = posix_spawn_file_actions_adddup2(&actions_, out_fd, 1))
            return rc;
        if (int rc = posix_spawn_file_actions_adddup2(&actions_, err_fd, 2))
            return rc;
        // Nothing else of ours (locks, sockets, other pipes) leaks into the helper.
        if (int rc = posix_spawn_file_actions_addclosefrom_np(&actions_, 3))
            return rc;

        // Its own group, so kill_sidecars() can end it with everything it starts.
        if (int rc = posix_spawnattr_setpgroup(&attr_, 0))
            return rc;
        sigset_t none;
        sigemptyset(&none);
        if (int rc = posix_spawnattr_setsigmask(&attr_, &none))
            return rc;
        // Ignored signals stay ignored across exec; the helper gets the usual defaults back.
        sigset_t defaults;
        sigemptyset(&defaults);
        for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGQUIT, SIGHUP, SIGCHLD})
            sigaddset(&defaults, sig);
        if (int rc = posix_spawnattr_setsigdefault(&attr_, &defaults))
            return rc;
        return posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                                    POSIX_SPAWN_SETSIGDEF);
    }

    const posix_spawn_file_actions_t* actions() const { return &actions_; }
    const posix_spawnattr_t* attr() const { return &attr_; }

  private:
    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attr_;
};

// Waits for the child's end, drops it from the registry while its pid is still held by the
// zombie (so kill_sidecars() never hits a reused pid), then reaps it.
Result<int> reap(pid_t pid) {
    siginfo_t info{};
    int rc;
    do {
        rc = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
    } while (rc != 0 && errno == EINTR);
    int wait_error = rc != 0 ? errno : 0;
    detail::forget_child_group(pid);
    int status = 0;
    pid_t got;
    do {
        got = ::waitpid(pid, &status, 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0)
        return fail(sys_error_text(wait_error ? wait_error : errno));
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return -1;
}

void kill_group(pid_t pid) {
    ::kill(-pid, SIGKILL);
}

// Reads both pipes until both are at their end. stdout goes to `sink`, stderr to `err`.
Status drain(Fd& out, Fd& err, const OutputSink& sink, std::string& err_bytes) {
    char buf[65536];
    while (out.get() >= 0 || err.get() >= 0) {
        pollfd fds[2] = {{out.get(), POLLIN, 0}, {err.get(), POLLIN, 0}};
        int ready = ::poll(fds, 2, -1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return fail(sys_error_text(errno));
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            Fd& fd = i == 0 ? out : err;
            ssize_t n = ::read(fd.get(), buf, sizeof buf);
            if (n < 0) {
                if (errno == EINTR || errno == EAGAIN)
                    continue;
                return fail(sys_error_text(errno));
            }
            if (n == 0) {
                fd.reset();
                continue;
            }
            if (i == 1) {
                err_bytes.append(buf, static_cast<std::size_t>(n));
            } else if (auto ok = sink(std::string_view(buf, static_cast<std::size_t>(n))); !ok) {
                return ok;
            }
        }
    }
    return {};
}

// Starts the helper in its own recorded group with the given descriptors as its standard
// streams (`in_fd` -1: /dev/null).
Result<pid_t> spawn_recorded(const std::filesystem::path& program,
                             const std::vector<std::string>& args, int in_fd, int out_fd,
                             int err_fd) {
    // The program would see such an argument cut short at the NUL: never start it that way.
    for (const auto& a : args)
        if (a.find('\0') != std::string::npos)
            return fail(sys_error_text(EINVAL));
    if (program.native().find('\0') != std::string::npos)
        return fail(sys_error_text(EINVAL));
    ignore_sigpipe_once();

    SpawnSetup setup;
    if (int rc = setup.prepare(in_fd, out_fd, err_fd))
        return fail(sys_error_text(rc));

    std::string program_text = program.string();
    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(program_text.data());
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    pid_t pid = 0;
    if (int rc = ::posix_spawn(&pid, program_text.c_str(), setup.actions(), setup.attr(),
                               argv.data(), environ))
        return fail(sys_error_text(rc));

    if (!detail::record_child_group(pid)) {
        kill_group(pid);
        (void)reap(pid);
        return fail(sys_error_text(EAGAIN));
    }
    if (detail::sidecars_killed())
        kill_group(pid);
    return pid;
}

Result<ProcessOutput> run(const std::filesystem::path& program,
                          const std::vector<std::string>& args, const OutputSink& sink) {
    auto out = make_pipe();
    if (!out)
        return fail(out.error());
    auto err = make_pipe();
    if (!err)
        return fail(err.error());
    auto spawned = spawn_recorded(program, args, -1, out->write.get(), err->write.get());
    if (!spawned)
        return fail(spawned.error());
    pid_t pid = *spawned;
    out->write.reset();
    err->write.reset();

    ProcessOutput result;
    auto drained = drain(out->read, err->read, sink, result.stderr_bytes);
    if (!drained)
        kill_group(pid);
    auto code = reap(pid);
    if (!drained)
        return fail(drained.error());
    if (!code)
        return fail(code.error());
    result.exit_code = *code;
    return result;
}

} // namespace

Result<PipedProcess> PipedProcess::start(const std::filesystem::path& program,
                                         const std::vector<std::string>& args) {
    auto in = make_pipe();
    if (!in)
        return fail(in.error());
    auto out = make_pipe();
    if (!out)
        return fail(out.error());
    auto err = make_pipe();
    if (!err)
        return fail(err.error());
    auto spawned =
        spawn_recorded(program, args, in->read.get(), out->write.get(), err->write.get());
    if (!spawned)
        return fail(spawned.error());
    PipedProcess process;
    process.pid_ = *spawned;
    process.in_ = in->write.release();
    process.out_ = out->read.release();
    process.err_ = err->read.release();
    return process;
}

PipedProcess::PipedProcess(PipedProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), in_(std::exchange(other.in_, -1)),
      out_(std::exchange(other.out_, -1)), err_(std::exchange(other.err_, -1)) {}

PipedProcess& PipedProcess::operator=(PipedProcess&& other) noexcept {
    if (this != &other) {
        release();
        pid_ = std::exchange(other.pid_, -1);
        in_ = std::exchange(other.in_, -1);
        out_ = std::exchange(other.out_, -1);
        err_ = std::exchange(other.err_, -1);
    }
    return *this;
}

PipedProcess::~PipedProcess() {
    release();
}

void PipedProcess::release() noexcept {
    for (int* fd : {&in_, &out_, &err_})
        if (*fd >= 0)
            ::close(std::exchange(*fd, -1));
    if (pid_ > 0) {
        kill_group(pid_);
        (void)reap(std::exchange(pid_, -1));
    }
}

int PipedProcess::take_stdin() noexcept {
    return std::exchange(in_, -1);
}
int PipedProcess::take_stdout() noexcept {
    return std::exchange(out_, -1);
}
int PipedProcess::take_stderr() noexcept {
    return std::exchange(err_, -1);
}

void PipedProcess::terminate() noexcept {
    if (pid_ > 0)
        kill_group(pid_);
}

bool PipedProcess::has_exited() const noexcept {
    if (pid_ <= 0)
        return true;
    siginfo_t info{};
    // WNOWAIT leaves the zombie in place, so the pid stays ours until release() reaps it.
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        return false;
    return info.si_pid == pid_;
}

Result<ProcessOutput> run_process(const std::filesystem::path& program,
                                  const std::vector<std::string>& args) {
    std::string collected;
    auto result = run(program, args, [&](std::string_view chunk) -> Status {
        collected.append(chunk);
        return {};
    });
    if (result)
        result->stdout_bytes = std::move(collected);
    return result;
}

Result<ProcessOutput> run_process_streaming(const std::filesystem::path& program,
                                            const std::vector<std::string>& args,
                                            const OutputSink& on_stdout) {
    return run(program, args, on_stdout);
}

} // namespace kelbo::platform
