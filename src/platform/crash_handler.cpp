#include "platform/crash_handler.h"

#include <atomic>
#include <csignal>
#include <exception>

#include "platform/process.h"

namespace kelbo::platform {

namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// A stack overflow leaves no room on the thread's own stack, so the handler runs on this one.
// Sized generously: glibc's SIGSTKSZ is no longer a constant and may be small.
alignas(16) char g_alt_stack[64 * 1024];

std::atomic<bool> g_sidecars_killed{false};
std::terminate_handler g_previous_terminate = nullptr;

void kill_sidecars_once() noexcept {
    if (!g_sidecars_killed.exchange(true))
        kill_sidecars();
}

void on_fatal_signal(int sig) {
    kill_sidecars_once();
    // Die the way the signal would have killed us (exit status, core dump). With the default
    // action restored, the raised signal is delivered as soon as this handler returns, and a
    // faulting instruction faults again.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    raise(sig);
}

[[noreturn]] void on_terminate() {
    kill_sidecars_once();
    // The runtime's own handler names the uncaught exception before it aborts.
    if (g_previous_terminate)
        g_previous_terminate();
    std::abort();
}

} // namespace

void install_crash_handler() noexcept {
    stack_t stack{};
    stack.ss_sp = g_alt_stack;
    stack.ss_size = sizeof g_alt_stack;
    stack.ss_flags = 0;
    sigaltstack(&stack, nullptr);

    struct sigaction action {};
    action.sa_handler = on_fatal_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_ONSTACK;
    for (int sig : kFatalSignals)
        sigaction(sig, &action, nullptr);

    std::terminate_handler previous = std::set_terminate(on_terminate);
    if (previous != on_terminate)
        g_previous_terminate = previous;
}

} // namespace kelbo::platform
