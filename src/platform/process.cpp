#include "platform/process.h"
#include "common/unique_fd.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <expected>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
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

// Signals that we ignore ourselves but that the helper must get back with their usual meaning.
constexpr int kDefaultedSignals[] = {SIGPIPE, SIGINT, SIGTERM, SIGQUIT, SIGHUP, SIGCHLD};

// What the spawning thread hands to the child it creates. The child shares our memory until it
// runs the program (CLONE_VM), so it reads this directly and writes back only `error`.
struct ChildSetup {
    const char* program = nullptr;
    char* const* argv = nullptr;
    char* const* envp = nullptr;
    int in_fd = -1, out_fd = -1, err_fd = -1;
    pid_t parent = 0;
    int error = 0;
};

// The kernel's own layout of a signal action, for the raw rt_sigaction call below.
struct KernelSigaction {
    void (*handler)(int);
    unsigned long flags;
    void (*restorer)();
    unsigned long mask;
};

#define KELBO_CHILD_CODE __attribute__((no_sanitize("address", "undefined")))

// Ends the child that could not be set up, leaving the cause for the spawner.
KELBO_CHILD_CODE void child_give_up(ChildSetup* setup) {
    if (setup->error == 0)
        setup->error = errno ? errno : EINVAL;
    ::syscall(SYS_exit, 127);
}

// Runs in the new child between clone and exec, on its own small stack, with our memory
// shared: only raw system calls, no allocation, no lock, nothing the sanitizers intercept.
KELBO_CHILD_CODE int child_main(void* arg) {
    auto* setup = static_cast<ChildSetup*>(arg);

    // Every handler of ours goes back to the default: one could otherwise run here on our
    // memory. Ignored signals stay ignored across exec, except those the helper needs back.
    for (int sig = 1; sig < 65; ++sig) {
        if (sig == SIGKILL || sig == SIGSTOP)
            continue;
        KernelSigaction old{};
        if (::syscall(SYS_rt_sigaction, sig, nullptr, &old, sizeof old.mask) != 0)
            continue;
        bool keep = old.handler == SIG_DFL || old.handler == SIG_IGN;
        for (int d : kDefaultedSignals)
            if (d == sig)
                keep = old.handler == SIG_DFL;
        if (keep)
            continue;
        KernelSigaction dfl{};
        dfl.handler = SIG_DFL;
        ::syscall(SYS_rt_sigaction, sig, &dfl, nullptr, sizeof dfl.mask);
    }
    // Its own group, so kill_sidecars() can end it with everything it starts.
    if (::syscall(SYS_setpgid, 0, 0) != 0)
        child_give_up(setup);
    // It must not outlive us, even when we are killed without a chance to clean up. The
    // signal comes when the thread that made it ends, which is why only the long-lived
    // spawning thread makes children.
    if (::syscall(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0)
        child_give_up(setup);
    // We may have died just before that call; then nobody would send the signal.
    if (::syscall(SYS_getppid) != setup->parent) {
        setup->error = ESRCH;
        child_give_up(setup);
    }

    int from[3] = {setup->in_fd, setup->out_fd, setup->err_fd};
    if (from[0] < 0) {
        long fd = ::syscall(SYS_openat, AT_FDCWD, "/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            child_give_up(setup);
        from[0] = static_cast<int>(fd);
    }
    // A source among 0..2 would be overwritten by an earlier dup: move such ones out first.
    for (int& fd : from) {
        if (fd < 3) {
            long moved = ::syscall(SYS_fcntl, fd, F_DUPFD_CLOEXEC, 3);
            if (moved < 0)
                child_give_up(setup);
            fd = static_cast<int>(moved);
        }
    }
    for (int target = 0; target < 3; ++target)
        if (::syscall(SYS_dup3, from[target], target, 0) < 0)
            child_give_up(setup);
    // Nothing else of ours (locks, sockets, other pipes) leaks into the helper.
    if (::syscall(SYS_close_range, 3U, ~0U, 0U) != 0)
        for (int fd = 3; fd < 65536; ++fd)
            ::syscall(SYS_close, fd);

    unsigned long none = 0;
    ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &none, nullptr, sizeof none);
    ::syscall(SYS_execve, setup->program, setup->argv, setup->envp);
    child_give_up(setup);
    return 0;
}

// The one thread that creates every helper. A child's parent-death signal is tied to the
// thread that created it, so creating children on the callers' threads (a pool thread that
// ends, a session's thread) would kill helpers that must go on; this thread lives as long as
// the process, and all signals are blocked in it, so the child starts with them blocked too.
class Spawner {
  public:
    // The spawner of this process; a process made by fork() gets its own, as the thread of
    // the parent does not exist in it (and the old one's lock may be held for ever).
    static Spawner& get() {
        static std::atomic<Spawner*> current{nullptr};
        for (;;) {
            Spawner* s = current.load();
            if (s && s->owner_ == ::getpid())
                return *s;
            auto* fresh = new Spawner(); // lives as long as the process
            if (current.compare_exchange_strong(s, fresh))
                return *fresh;
            delete fresh;
        }
    }

    // Creates the child as `setup` says; the answer is its pid or an error number.
    std::expected<pid_t, int> spawn(ChildSetup& setup) {
        Request request{&setup};
        std::unique_lock lock(mutex_);
        // Started on first use, and again after a start that the system refused.
        if (!running_ && !(running_ = start()))
            return std::unexpected(EAGAIN);
        queue_.push_back(&request);
        wake_.notify_all();
        done_.wait(lock, [&] { return request.finished; });
        if (request.pid < 0)
            return std::unexpected(request.error);
        return request.pid;
    }

  private:
    struct Request {
        ChildSetup* setup;
        pid_t pid = -1;
        int error = 0;
        bool finished = false;
    };

    Spawner() : owner_(::getpid()) {}

    bool start() {
        sigset_t all, old;
        sigfillset(&all);
        // The thread takes the mask it is created with.
        ::pthread_sigmask(SIG_BLOCK, &all, &old);
        bool started = true;
        try {
            std::thread([this] { loop(); }).detach();
        } catch (const std::system_error&) {
            started = false;
        }
        ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
        return started;
    }

    void loop() {
        constexpr std::size_t kStack = 64 * 1024;
        void* stack = MAP_FAILED;
        for (;;) {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return !queue_.empty(); });
            Request* r = queue_.front();
            queue_.pop_front();
            lock.unlock();
            // Made once, and tried again for the next child when memory was short.
            if (stack == MAP_FAILED)
                stack = ::mmap(nullptr, kStack, PROT_READ | PROT_WRITE,
                               MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
            create(*r, stack, kStack);
            lock.lock();
            r->finished = true;
            done_.notify_all();
        }
    }

    static void create(Request& r, void* stack, std::size_t size) {
        if (stack == MAP_FAILED) {
            r.error = ENOMEM;
            return;
        }
        r.setup->parent = ::getpid();
        r.setup->error = 0;
        // CLONE_VFORK: we go on only once the child runs the program or has given up, so the
        // stack and the setup are free again when clone returns.
        int pid = ::clone(child_main, static_cast<char*>(stack) + size, CLONE_VM | CLONE_VFORK | SIGCHLD,
                          r.setup);
        if (pid < 0) {
            r.error = errno;
            return;
        }
        if (r.setup->error != 0) {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            r.error = r.setup->error;
            return;
        }
        r.pid = pid;
    }

    const pid_t owner_;
    bool running_ = false;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::deque<Request*> queue_;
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

    std::string program_text = program.string();
    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(program_text.data());
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    ChildSetup setup;
    setup.program = program_text.c_str();
    setup.argv = argv.data();
    setup.envp = environ;
    setup.in_fd = in_fd;
    setup.out_fd = out_fd;
    setup.err_fd = err_fd;
    auto created = Spawner::get().spawn(setup);
    if (!created)
        return fail(sys_error_text(created.error()));
    pid_t pid = *created;

    if (!detail::record_child_group(pid)) {
        kill_group(pid);
        (void)reap(pid);
        return fail(sys_error_text(EAGAIN));
    }
    if (detail::sidecars_killed())
        kill_group(pid);
    return pid;
}

// Reads a started child's output to its end, then reaps it. A read that fails ends the child's
// group first, so that the wait cannot hang on a child still writing.
Result<ProcessOutput> collect(pid_t pid, Fd& out, Fd& err, const OutputSink& sink) {
    ProcessOutput result;
    auto drained = drain(out, err, sink, result.stderr_bytes);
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
    return collect(pid, out->read, err->read, sink);
}

Result<ProcessOutput> run_into(const std::filesystem::path& program,
                               const std::vector<std::string>& args, int out_fd) {
    auto err = make_pipe();
    if (!err)
        return fail(err.error());
    auto spawned = spawn_recorded(program, args, -1, out_fd, err->write.get());
    if (!spawned)
        return fail(spawned.error());
    pid_t pid = *spawned;
    err->write.reset();
    Fd no_stdout;
    return collect(pid, no_stdout, err->read, [](std::string_view) -> Status { return {}; });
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

Result<ProcessOutput> run_process_to_fd(const std::filesystem::path& program,
                                        const std::vector<std::string>& args, int out_fd) {
    if (out_fd < 0)
        return fail(sys_error_text(EBADF));
    return run_into(program, args, out_fd);
}

} // namespace kelbo::platform
