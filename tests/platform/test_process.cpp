#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/process.h"
#include "platform/sidecar_lookup.h"

using namespace kelbo;
using namespace kelbo::platform;
namespace fs = std::filesystem;

extern char** environ;

namespace {

const fs::path kSh = "/bin/sh";

ProcessOutput sh(const std::string& script, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"-c", script, "sh"};
    args.insert(args.end(), extra.begin(), extra.end());
    auto r = run_process(kSh, args);
    EXPECT_TRUE(r.has_value()) << r.error();
    return r ? *r : ProcessOutput{};
}

// A killed process whose parent is gone may stay a zombie here; that is not alive.
bool process_alive(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pid_text, name, state;
    if (!(stat >> pid_text >> name >> state))
        return false;
    return state != "Z" && state != "X";
}

// A killed process is gone a moment after its parent sees the end of its output: the kernel
// closes its files before it becomes a zombie. Answers whether it ended within the limit.
bool ends_within(pid_t pid, std::chrono::seconds limit) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (process_alive(pid)) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

struct TempDir {
    fs::path path;
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "kelbo-proc-XXXXXX").string();
        path = ::mkdtemp(tmpl.data());
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

void touch(const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
}

} // namespace

TEST(RunProcess, SeparatesOutputsAndKeepsArgumentsExact) {
    auto out = sh(R"(printf '%s|' "$@"; printf 'oops' >&2; exit 3)",
                  {"a b", "it's \"q\"", "", "-y", "x\ny"});
    EXPECT_EQ(out.exit_code, 3);
    EXPECT_EQ(out.stdout_bytes, "a b|it's \"q\"||-y|x\ny|");
    EXPECT_EQ(out.stderr_bytes, "oops");
}

TEST(RunProcess, DrainsBothPipesWithoutDeadlock) {
    // Each pipe holds far more than a pipe buffer; reading only one of them would stall.
    auto out = sh("head -c 3000000 /dev/zero >&2; head -c 2000000 /dev/zero; "
                  "head -c 1000000 /dev/zero >&2");
    EXPECT_EQ(out.exit_code, 0);
    EXPECT_EQ(out.stdout_bytes.size(), 2000000u);
    EXPECT_EQ(out.stderr_bytes.size(), 4000000u);
}

TEST(RunProcess, ChildEnvironment) {
    int leaked = ::open("/dev/null", O_RDONLY); // deliberately without O_CLOEXEC
    ASSERT_GE(leaked, 0);
    int high = ::dup2(leaked, 57);
    ASSERT_EQ(high, 57);

    struct Case {
        const char* what;
        const char* script;
        const char* expected;
    } cases[] = {
        // stdin is the null device: cat ends at once with nothing.
        {"stdin", "cat; echo end", "end\n"},
        // Its own process group, led by itself.
        {"group", R"(set -- $(cat /proc/$$/stat); [ "$5" = "$$" ] && echo own)", "own\n"},
        // Nothing of ours beyond 0, 1 and 2 is open in the child.
        {"fds", "[ -e /proc/$$/fd/57 ] && echo leaked || echo clean", "clean\n"},
        // SIGPIPE, which we ignore ourselves, is not left ignored for the helper.
        {"sigpipe",
         R"(m=$(grep SigIgn /proc/$$/status | cut -f2); [ $((0x$m & 0x1000)) = 0 ] && echo dfl)",
         "dfl\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sh(c.script).stdout_bytes, c.expected) << c.what;
    ::close(high);
    ::close(leaked);
}

TEST(RunProcess, FailuresAndSignals) {
    auto missing = run_process("/nonexistent/ffmpeg", {"-version"});
    ASSERT_FALSE(missing.has_value());
    EXPECT_NE(missing.error().find("(os error 2)"), std::string::npos) << missing.error();

    auto killed = sh("kill -9 $$");
    EXPECT_EQ(killed.exit_code, -1);
    EXPECT_EQ(recorded_sidecar_count(), 0u);
}

TEST(RunProcess, IgnoresSigpipeInOurProcess) {
    (void)sh("true");
    struct sigaction now {};
    ASSERT_EQ(::sigaction(SIGPIPE, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, SIG_IGN);
}

TEST(RunProcess, StreamingSinkSeesEverythingAndCanStopTheChild) {
    std::size_t total = 0;
    auto r = run_process_streaming(kSh, {"-c", "head -c 1234567 /dev/zero; echo e >&2"},
                                   [&](std::string_view chunk) -> Status {
                                       total += chunk.size();
                                       return {};
                                   });
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(total, 1234567u);
    EXPECT_TRUE(r->stdout_bytes.empty());
    EXPECT_EQ(r->stderr_bytes, "e\n");

    // An endless writer is ended when the sink gives up.
    auto stopped = run_process_streaming("/usr/bin/yes", {},
                                         [](std::string_view) -> Status { return fail("enough"); });
    ASSERT_FALSE(stopped.has_value());
    EXPECT_EQ(stopped.error(), "enough");
    EXPECT_EQ(recorded_sidecar_count(), 0u);
}

TEST(RunProcess, OutputStraightIntoAFile) {
    TempDir dir;
    const fs::path file = dir.path / "out.bin";
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    auto r = run_process_to_fd(kSh, {"-c", "head -c 3000000 /dev/zero; echo e >&2; exit 4"}, fd);
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(r->exit_code, 4);
    EXPECT_TRUE(r->stdout_bytes.empty());
    EXPECT_EQ(r->stderr_bytes, "e\n");
    EXPECT_EQ(fs::file_size(file), 3000000u);
    // Still ours afterwards.
    EXPECT_EQ(::lseek(fd, 0, SEEK_END), 3000000);
    ::close(fd);

    EXPECT_FALSE(run_process_to_fd(kSh, {"-c", "true"}, -1).has_value());
    EXPECT_EQ(recorded_sidecar_count(), 0u);
}

TEST(RunProcess, ConcurrentRunsKeepTheirOwnPipes) {
    std::vector<std::thread> threads;
    std::atomic<int> good{0};
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([i, &good] {
            auto r = run_process(kSh, {"-c", "sleep 0.1; printf %s \"$0\"", std::to_string(i)});
            if (r && r->exit_code == 0 && r->stdout_bytes == std::to_string(i))
                ++good;
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(good.load(), 8);
    EXPECT_EQ(recorded_sidecar_count(), 0u);
}

// The killed program of the test below, a child of the test: starts a shell helper that names
// itself in `named` and then waits, from a thread that has ended before the program is killed.
[[noreturn]] static void program_with_helper(bool piped, const fs::path& named, int ready_fd) {
    std::optional<PipedProcess> piped_helper;
    const std::vector<std::string> args = {
        "-c", "echo $$ > \"$0.tmp\"; mv \"$0.tmp\" \"$0\"; exec sleep 300", named.string()};
    if (piped) {
        std::thread([&] {
            if (auto started = PipedProcess::start(kSh, args))
                piped_helper.emplace(std::move(*started));
        }).join();
        if (!piped_helper)
            std::_Exit(2);
    } else {
        std::thread([&] { (void)run_process(kSh, args); }).detach();
    }
    while (!fs::exists(named))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The helper must still run once the thread that started it is gone; give the signal that
    // a wrong start would send on that thread's end the time to arrive.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    char ok = 1;
    (void)!::write(ready_fd, &ok, 1);
    for (;;)
        ::pause();
}

TEST(RunProcess, HelpersEndWithTheirProgramWhenItIsKilled) {
    struct Case {
        const char* what;
        bool piped;
    } cases[] = {{"run_process", false}, {"PipedProcess", true}};
    for (const auto& c : cases) {
        TempDir dir;
        const fs::path named = dir.path / "helper-pid";
        int ready[2];
        ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
        pid_t program = ::fork();
        ASSERT_GE(program, 0);
        if (program == 0) {
            ::close(ready[0]);
            program_with_helper(c.piped, named, ready[1]);
        }
        ::close(ready[1]);
        char byte = 0;
        ssize_t got = ::read(ready[0], &byte, 1);
        ::close(ready[0]);
        pid_t helper = 0;
        if (fs::exists(named))
            std::ifstream(named) >> helper;
        EXPECT_EQ(got, 1) << c.what << ": the program gave up";
        ASSERT_GT(helper, 0) << c.what;
        EXPECT_TRUE(process_alive(helper)) << c.what << ": ended with its starting thread";

        // No exit handler, no kill_sidecars(): as after an out-of-memory kill.
        ::kill(program, SIGKILL);
        ::waitpid(program, nullptr, 0);
        EXPECT_TRUE(ends_within(helper, std::chrono::seconds(20))) << c.what;
        ::kill(-helper, SIGKILL);
    }
}

static int scenario_beside(pid_t stranger);

// kill_sidecars() is final for the process, so it runs in a child process of the test.
static int kill_sidecars_scenario() {
    // A process we did not start as a helper must survive.
    pid_t stranger = 0;
    char sleep_arg[] = "sleep", secs[] = "30";
    char* argv[] = {sleep_arg, secs, nullptr};
    if (::posix_spawnp(&stranger, "sleep", nullptr, nullptr, argv, environ) != 0)
        return 10;
    int code = scenario_beside(stranger);
    ::kill(stranger, SIGKILL);
    ::waitpid(stranger, nullptr, 0);
    return code;
}

static int scenario_beside(pid_t stranger) {

    std::atomic<int> plain_exit{99}, tree_exit{99};
    std::string tree_out;
    // sh names its child in this file once the child runs.
    const fs::path started =
        fs::temp_directory_path() / ("kelbo-kill-scenario-" + std::to_string(::getpid()));
    fs::remove(started);
    std::thread plain([&] {
        auto r = run_process("/bin/sleep", {"30"});
        plain_exit = r ? r->exit_code : 98;
    });
    std::thread tree([&] {
        // The helper's own child holds the pipe too; the group kill must end it as well.
        auto r = run_process(
            kSh, {"-c", "sleep 30 & echo $!; echo $! > \"$0.tmp\"; mv \"$0.tmp\" \"$0\"; wait",
                  started.string()});
        tree_out = r ? r->stdout_bytes : "";
        tree_exit = r ? r->exit_code : 98;
    });
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (recorded_sidecar_count() < 2 || !fs::exists(started)) {
        if (std::chrono::steady_clock::now() > give_up) {
            kill_sidecars();
            plain.join();
            tree.join();
            return 18;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    fs::remove(started);
    kill_sidecars();
    plain.join();
    tree.join();
    if (plain_exit != -1)
        return 11;
    if (tree_exit != -1)
        return 12;
    if (tree_out.empty())
        return 13;
    pid_t grandchild = static_cast<pid_t>(std::stol(tree_out));
    // Its own `sleep 30` would keep it far longer than this if the kill had missed it.
    if (!ends_within(grandchild, std::chrono::seconds(10)))
        return 14;
    if (!process_alive(stranger))
        return 15;
    if (recorded_sidecar_count() != 0)
        return 16;

    // A helper started after the kill is ended as soon as it is recorded.
    auto late = run_process("/bin/sleep", {"30"});
    if (!late || late->exit_code != -1)
        return 17;
    return 0;
}

TEST(KillSidecars, EndsOurHelperGroupsAndNothingElse) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(kill_sidecars_scenario()), ::testing::ExitedWithCode(0), "");
}

TEST(SidecarLookup, CandidateOrder) {
    const std::string triple = "ffmpeg-x86_64-unknown-linux-gnu";
    struct Case {
        const char* what;
        std::vector<std::string> files;
        std::vector<std::string> dirs;
        const char* expected; // relative to D; nullptr: not found
    } cases[] = {
        {"bin plain first", {"bin/ffmpeg", "bin/" + triple, triple, "ffmpeg"}, {}, "bin/ffmpeg"},
        {"bin triple",
         {"bin/" + triple, triple, "ffmpeg"},
         {},
         "bin/ffmpeg-x86_64-unknown-linux-gnu"},
        {"beside: triple before plain", {triple, "ffmpeg"}, {}, "ffmpeg-x86_64-unknown-linux-gnu"},
        {"beside: plain", {"ffmpeg"}, {}, "ffmpeg"},
        {"folder passed over", {"ffmpeg"}, {"bin/ffmpeg"}, "ffmpeg"},
        {"none", {"bin/ffprobe"}, {"bin/" + triple}, nullptr},
    };
    for (const auto& c : cases) {
        TempDir d;
        for (const auto& f : c.files)
            touch(d.path / f);
        for (const auto& f : c.dirs)
            fs::create_directories(d.path / f);
        auto found = find_sidecar_from("ffmpeg", d.path);
        if (c.expected) {
            ASSERT_TRUE(found.has_value()) << c.what;
            EXPECT_EQ(*found, d.path / c.expected) << c.what;
        } else {
            ASSERT_FALSE(found.has_value()) << c.what;
            EXPECT_EQ(found.error(),
                      "未找到内置 ffmpeg 组件，请重新安装客户端（安装包可能不完整）");
        }
    }
}

// An install under another prefix keeps its helper links in PREFIX/libexec/kelbo: found there
// before a name of the same kind beside the program, after the build's own bin/.
TEST(SidecarLookup, InstalledHelpersFolder) {
    TempDir d;
    const fs::path bindir = d.path / "bin";
    touch(d.path / "libexec" / "kelbo" / "ffmpeg");
    touch(bindir / "ffmpeg");
    auto found = find_sidecar_from("ffmpeg", bindir);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, bindir / ".." / "libexec" / "kelbo" / "ffmpeg");
    touch(bindir / "bin" / "ffmpeg");
    found = find_sidecar_from("ffmpeg", bindir);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, bindir / "bin" / "ffmpeg");
}

TEST(SidecarLookup, LinksAndOverride) {
    TempDir d;
    fs::create_directories(d.path / "bin");
    // A dangling link is not there; a link to a file is, and is answered as built.
    fs::create_symlink(d.path / "gone", d.path / "bin" / "ffprobe");
    touch(d.path / "real");
    fs::create_symlink(d.path / "real", d.path / "ffprobe");
    auto found = find_sidecar_from("ffprobe", d.path);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, d.path / "ffprobe");

    auto none = find_sidecar_from("ffprobe", std::nullopt);
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error(), "未找到内置 ffprobe 组件，请重新安装客户端（安装包可能不完整）");

    set_sidecar_dir_for_tests(d.path);
    auto via_override = find_sidecar("ffprobe");
    set_sidecar_dir_for_tests(std::nullopt);
    ASSERT_TRUE(via_override.has_value());
    EXPECT_EQ(*via_override, d.path / "ffprobe");
}
