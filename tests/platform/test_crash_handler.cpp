#include "platform/crash_handler.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/process.h"

namespace fs = std::filesystem;

namespace {

enum class Crash {
    null_write,
    stack_overflow,
    abort_call,
    uncaught_exception,
    worker_fault,
    bus,
    ill,
    fpe
};

struct CrashCase {
    const char* label;
    Crash crash;
    int signal;
};

// A page that faults when touched: a real SIGSEGV, which the sanitizers do not turn into a report
// of their own the way they do a null store.
volatile int* fault_address() {
    static void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return static_cast<volatile int*>(page);
}

int recurse(int depth) {
    volatile char pad[512];
    pad[0] = static_cast<char>(depth);
    if (depth < 0)
        return pad[0]; // never: keeps the recursion from being turned into a loop
    return recurse(depth + 1) + pad[0];
}

void crash(Crash how) {
    switch (how) {
    case Crash::null_write:
        *fault_address() = 1;
        break;
    case Crash::stack_overflow:
        recurse(0);
        break;
    case Crash::abort_call:
        std::abort();
    case Crash::uncaught_exception:
        std::thread([] { throw std::runtime_error("nobody catches this"); }).join();
        break;
    case Crash::worker_fault:
        std::thread([] { *fault_address() = 2; }).join();
        break;
    case Crash::bus:
        raise(SIGBUS);
        break;
    case Crash::ill:
        raise(SIGILL);
        break;
    case Crash::fpe:
        raise(SIGFPE);
        break;
    }
}

// Runs in a child: starts one recorded helper, waits until it runs, then crashes.
[[noreturn]] void crash_with_helper(Crash how, const fs::path& pid_file) {
    kelbo::platform::install_crash_handler();
    std::thread([pid_file] {
        kelbo::platform::run_process("/bin/sh",
                                     {"-c", "echo $$ > '" + pid_file.string() + ".part' && mv '" +
                                                pid_file.string() + ".part' '" + pid_file.string() +
                                                "' && exec sleep 60"});
    }).detach();
    // The helper can write its pid before the spawning thread has recorded it; crash only once
    // it is in the record, which is what the handler works from.
    while (!fs::exists(pid_file) || kelbo::platform::recorded_sidecar_count() == 0)
        usleep(1000);
    crash(how);
    _exit(99); // not reached
}

// Exit codes of the supervising child, which adopts the orphaned helper to see how it ended.
enum Outcome { ok = 0, wrong_death = 1, helper_not_killed = 2, helper_survived = 3 };

[[noreturn]] void supervise(const CrashCase& c, const fs::path& pid_file) {
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    pid_t crasher = fork();
    if (crasher == 0)
        crash_with_helper(c.crash, pid_file);
    int status = 0;
    waitpid(crasher, &status, 0);
    if (!WIFSIGNALED(status) || WTERMSIG(status) != c.signal)
        _exit(wrong_death);
    pid_t helper = 0;
    std::ifstream(pid_file) >> helper;
    if (helper <= 0)
        _exit(wrong_death);
    for (int i = 0; i < 20000; ++i) { // a safety limit so a surviving helper fails, not hangs
        pid_t r = waitpid(helper, &status, WNOHANG);
        if (r == helper)
            _exit(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL ? ok : helper_not_killed);
        // When the crasher dies slowly (an uncaught exception is reported before the abort), its
        // runner thread may reap the killed helper itself: then it is simply gone.
        if (r < 0 && errno == ECHILD && kill(helper, 0) != 0 && errno == ESRCH)
            _exit(ok);
        usleep(1000);
    }
    kill(helper, SIGKILL);
    _exit(helper_survived);
}

class CrashHandler : public ::testing::TestWithParam<CrashCase> {};

TEST_P(CrashHandler, EndsRecordedHelpersAndDiesOfTheSameSignal) {
    fs::path pid_file = fs::temp_directory_path() /
                        ("kelbo-crash-" + std::to_string(getpid()) + "-" + GetParam().label);
    fs::remove(pid_file);
    pid_t supervisor = fork();
    if (supervisor == 0)
        supervise(GetParam(), pid_file);
    int status = 0;
    waitpid(supervisor, &status, 0);
    fs::remove(pid_file);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), ok);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CrashHandler,
    ::testing::Values(CrashCase{"null_write", Crash::null_write, SIGSEGV},
                      CrashCase{"stack_overflow", Crash::stack_overflow, SIGSEGV},
                      CrashCase{"abort", Crash::abort_call, SIGABRT},
                      CrashCase{"uncaught_exception", Crash::uncaught_exception, SIGABRT},
                      CrashCase{"worker_fault", Crash::worker_fault, SIGSEGV},
                      CrashCase{"bus", Crash::bus, SIGBUS}, CrashCase{"ill", Crash::ill, SIGILL},
                      CrashCase{"fpe", Crash::fpe, SIGFPE}),
    [](const auto& info) { return std::string(info.param.label); });

} // namespace
