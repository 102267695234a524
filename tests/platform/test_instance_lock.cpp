#include "platform/instance_lock.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using kelbo::platform::acquire_instance_lock;
using kelbo::platform::InstanceLock;

namespace {

class InstanceLockTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (const char* old = std::getenv("XDG_RUNTIME_DIR"))
            old_runtime_ = old;
        runtime_ = fs::temp_directory_path() / ("kelbo-lock-" + std::to_string(getpid()));
        fs::remove_all(runtime_);
        fs::create_directories(runtime_);
        setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
        name_ = std::string("Kelbo-Test-Lock-") +
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
    }
    void TearDown() override {
        if (old_runtime_)
            setenv("XDG_RUNTIME_DIR", old_runtime_->c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
        fs::remove_all(runtime_);
    }

    // Runs acquire_instance_lock in a child process and answers its result.
    InstanceLock acquire_in_child() {
        pid_t pid = fork();
        if (pid == 0)
            _exit(static_cast<int>(acquire_instance_lock(name_)));
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status));
        return static_cast<InstanceLock>(WEXITSTATUS(status));
    }

    fs::path lock_file() const { return runtime_ / (name_ + ".lock"); }

    fs::path runtime_;
    std::string name_;
    std::optional<std::string> old_runtime_;
};

TEST_F(InstanceLockTest, SecondProcessSeesAlreadyRunning) {
    EXPECT_EQ(acquire_in_child(), InstanceLock::acquired); // free again once the child is gone
    ASSERT_EQ(acquire_instance_lock(name_), InstanceLock::acquired);
    EXPECT_TRUE(fs::is_regular_file(lock_file()));
    EXPECT_EQ(acquire_in_child(), InstanceLock::already_running);
    // A second open in the same process is a second holder too.
    EXPECT_EQ(acquire_instance_lock(name_), InstanceLock::already_running);
}

TEST_F(InstanceLockTest, LockIsNotInheritedAcrossExec) {
    ASSERT_EQ(acquire_instance_lock(name_), InstanceLock::acquired);
    const std::string target = fs::canonical(lock_file()).string();
    int found = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        if (fs::read_symlink(entry.path(), ec).string() != target)
            continue;
        int fd = std::stoi(entry.path().filename().string());
        ++found;
        EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
    }
    EXPECT_EQ(found, 1);
}

TEST_F(InstanceLockTest, RefusesSymlinkAndForeignOwner) {
    fs::path elsewhere = runtime_ / "elsewhere";
    std::ofstream(elsewhere) << "";
    fs::create_symlink(elsewhere, lock_file());
    EXPECT_EQ(acquire_instance_lock(name_), InstanceLock::unavailable);

    fs::remove(lock_file());
    fs::create_directory(lock_file());
    EXPECT_EQ(acquire_instance_lock(name_), InstanceLock::unavailable);

    fs::remove(lock_file());
    std::ofstream(lock_file()) << "";
    if (geteuid() != 0)
        GTEST_SKIP() << "changing a file's owner needs root";
    ASSERT_EQ(chown(lock_file().c_str(), geteuid() + 4242, static_cast<gid_t>(-1)), 0);
    EXPECT_EQ(acquire_instance_lock(name_), InstanceLock::unavailable);
}

TEST_F(InstanceLockTest, UnwritableFolderIsUnavailableNotRunning) {
    setenv("XDG_RUNTIME_DIR", (runtime_ / "missing").c_str(), 1);
    EXPECT_EQ(acquire_instance_lock(name_), InstanceLock::unavailable);
}

TEST_F(InstanceLockTest, FallsBackToPerUserFileInTmp) {
    unsetenv("XDG_RUNTIME_DIR");
    fs::path fallback = "/tmp/" + name_ + "-" + std::to_string(geteuid()) + ".lock";
    fs::remove(fallback);
    EXPECT_EQ(acquire_instance_lock(name_), InstanceLock::acquired);
    EXPECT_TRUE(fs::is_regular_file(fallback));
    EXPECT_EQ(acquire_in_child(), InstanceLock::already_running);
    fs::remove(fallback);
}

// Two sessions can share one data folder while each has a runtime folder of its own: the lock
// in the data folder keeps the second program out all the same, and programs with data folders
// of their own stay independent.
TEST_F(InstanceLockTest, TheDataFolderHoldsTheLockWhateverTheSession) {
    fs::path data = runtime_ / "data" / "com.kelbo.canvas"; // made by the first start
    fs::path other_data = runtime_ / "other-data";
    // Each start in a child of its own, with the runtime folder and data folder given.
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    auto start = [&](const fs::path& runtime, const fs::path& folder, int hold_fd) {
        pid_t pid = fork();
        if (pid == 0) {
            ::close(sv[0]); // the test's end: closing it there is what ends the holder
            fs::create_directories(runtime);
            setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
            auto got = acquire_instance_lock(name_, folder);
            if (hold_fd >= 0) {
                // Holds its lock until the test closes the pipe.
                char c = static_cast<char>(got);
                (void)!write(hold_fd, &c, 1);
                (void)!read(hold_fd, &c, 1);
            }
            _exit(static_cast<int>(got));
        }
        return pid;
    };
    pid_t first = start(runtime_ / "session-a", data, sv[1]);
    char got = 0;
    ASSERT_EQ(read(sv[0], &got, 1), 1);
    EXPECT_EQ(static_cast<InstanceLock>(got), InstanceLock::acquired);
    EXPECT_TRUE(fs::is_regular_file(data / (name_ + ".lock")));

    auto result = [](pid_t pid) {
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? static_cast<InstanceLock>(WEXITSTATUS(status))
                                 : InstanceLock::unavailable;
    };
    EXPECT_EQ(result(start(runtime_ / "session-b", data, -1)), InstanceLock::already_running);
    EXPECT_EQ(result(start(runtime_ / "session-a", data, -1)), InstanceLock::already_running);
    EXPECT_EQ(result(start(runtime_ / "session-a", other_data, -1)), InstanceLock::acquired);

    ::close(sv[1]);
    ::close(sv[0]); // the first program ends
    EXPECT_EQ(result(first), InstanceLock::acquired);
    EXPECT_EQ(result(start(runtime_ / "session-b", data, -1)), InstanceLock::acquired);
}

} // namespace
