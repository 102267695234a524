#include "lib/secret_store.h"

#include <gtest/gtest.h>

#include <gio/gio.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

// These tests run the store against a Secret Service of their own: a private D-Bus daemon
// (no service activation, so nothing of the machine's own session is used) and
// gnome-keyring-daemon unlocking a fresh login keyring. Where those programs cannot be
// started the tests skip.

namespace {

struct Child {
    pid_t pid = -1;
    int stdin_fd = -1;
    int stdout_fd = -1;
};

// Starts a program with argv (no shell), with piped stdin and stdout.
std::optional<Child> spawn(const std::vector<std::string>& argv) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0)
        return std::nullopt;
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return std::nullopt;
    }
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    if (pid < 0) {
        close(in[1]);
        close(out[0]);
        return std::nullopt;
    }
    return Child{pid, in[1], out[0]};
}

void stop(Child& child) {
    if (child.stdin_fd >= 0)
        close(child.stdin_fd);
    if (child.stdout_fd >= 0)
        close(child.stdout_fd);
    if (child.pid > 0) {
        kill(child.pid, SIGTERM);
        waitpid(child.pid, nullptr, 0);
    }
    child = Child{};
}

std::string read_line(int fd) {
    std::string line;
    char c;
    while (read(fd, &c, 1) == 1 && c != '\n')
        line.push_back(c);
    return line;
}

// A session bus that starts no services on demand.
std::optional<Child> start_bus(const fs::path& dir, std::string& address) {
    fs::path config = dir / "bus.conf";
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus "
                             "Configuration 1.0//EN\" "
                             "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig><type>session</type>"
                             "<listen>unix:dir="
                          << dir.string()
                          << "</listen><auth>EXTERNAL</auth>"
                             "<policy context=\"default\">"
                             "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                             "<allow eavesdrop=\"true\"/><allow own=\"*\"/>"
                             "</policy></busconfig>\n";
    auto bus = spawn({"dbus-daemon", "--config-file=" + config.string(), "--nofork", "--nopidfile",
                      "--print-address=1"});
    if (!bus)
        return std::nullopt;
    address = read_line(bus->stdout_fd);
    if (address.empty()) {
        stop(*bus);
        return std::nullopt;
    }
    return bus;
}

bool wait_for_name(const std::string& address, const char* name) {
    GError* error = nullptr;
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!connection) {
        g_clear_error(&error);
        return false;
    }
    bool owned = false;
    // Readiness, not timing: gnome-keyring claims its name soon after start; give up after
    // ~60 s, which a busy machine stays far inside (giving up skips the tests that need it).
    for (int attempt = 0; attempt < 1200 && !owned; ++attempt) {
        GVariant* reply = g_dbus_connection_call_sync(
            connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "NameHasOwner", g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"),
            G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        if (reply) {
            gboolean has = FALSE;
            g_variant_get(reply, "(b)", &has);
            g_variant_unref(reply);
            owned = has;
        }
        if (!owned)
            g_usleep(50000);
    }
    g_object_unref(connection);
    return owned;
}

class EnvSaver {
  public:
    void set(const char* name, const std::string& value) {
        if (!saved_.count(name)) {
            const char* old = std::getenv(name);
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        setenv(name, value.c_str(), 1);
    }
    void restore() {
        for (auto& [name, value] : saved_) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        saved_.clear();
    }

  private:
    std::map<std::string, std::optional<std::string>> saved_;
};

class SecretStoreTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        root_ = fs::temp_directory_path() / ("kelbo-secret-" + std::to_string(getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "home" / "data");
        fs::create_directories(root_ / "run");
        fs::permissions(root_ / "run", fs::perms::owner_all);
        std::string address;
        auto bus = start_bus(root_, address);
        if (!bus) {
            why_skipped_ = "dbus-daemon could not be started";
            return;
        }
        bus_ = *bus;
        env_.set("DBUS_SESSION_BUS_ADDRESS", address);
        env_.set("HOME", (root_ / "home").string());
        env_.set("XDG_DATA_HOME", (root_ / "home" / "data").string());
        env_.set("XDG_RUNTIME_DIR", (root_ / "run").string());
        auto keyring =
            spawn({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"});
        if (!keyring) {
            why_skipped_ = "gnome-keyring-daemon could not be started";
            return;
        }
        keyring_ = *keyring;
        // The login keyring is only created for a non-empty password; this one guards nothing
        // but the throw-away keyring under the test's own temporary HOME.
        const char password[] = "kelbo-test";
        if (write(keyring_.stdin_fd, password, sizeof password - 1) < 0) {
            why_skipped_ = "gnome-keyring-daemon took no password";
            return;
        }
        close(keyring_.stdin_fd);
        keyring_.stdin_fd = -1;
        if (!wait_for_name(address, "org.freedesktop.secrets"))
            why_skipped_ = "no secret service appeared on the private bus";
    }
    static void TearDownTestSuite() {
        stop(keyring_);
        stop(bus_);
        env_.restore();
        fs::remove_all(root_);
    }
    void SetUp() override {
        if (!why_skipped_.empty())
            GTEST_SKIP() << why_skipped_;
    }

    static inline fs::path root_;
    static inline Child bus_, keyring_;
    static inline EnvSaver env_;
    static inline std::string why_skipped_;
};

TEST_F(SecretStoreTest, MissingKeyIsEmptyNotAnError) {
    auto got = kelbo::secret_get("kelbo-test-never-written");
    ASSERT_TRUE(got.has_value()) << got.error();
    EXPECT_FALSE(got->has_value());
}

TEST_F(SecretStoreTest, WriteReadReplaceDelete) {
    const std::string key = "varneAuthToken";
    ASSERT_TRUE(kelbo::secret_set(key, "first.jwt.value").has_value());
    auto got = kelbo::secret_get(key);
    ASSERT_TRUE(got.has_value()) << got.error();
    EXPECT_EQ(got->value_or(""), "first.jwt.value");

    ASSERT_TRUE(kelbo::secret_set(key, "second").has_value());
    EXPECT_EQ(kelbo::secret_get(key)->value_or(""), "second");

    ASSERT_TRUE(kelbo::secret_delete(key).has_value());
    auto gone = kelbo::secret_get(key);
    ASSERT_TRUE(gone.has_value()) << gone.error();
    EXPECT_FALSE(gone->has_value());
    // Deleting again is fine: the page clears the session whether or not it was stored.
    EXPECT_TRUE(kelbo::secret_delete(key).has_value());
}

TEST_F(SecretStoreTest, KeysAreSeparate) {
    ASSERT_TRUE(kelbo::secret_set("varneAuthToken", "access").has_value());
    ASSERT_TRUE(kelbo::secret_set("varneRefreshToken", "refresh").has_value());
    EXPECT_EQ(kelbo::secret_get("varneAuthToken")->value_or(""), "access");
    EXPECT_EQ(kelbo::secret_get("varneRefreshToken")->value_or(""), "refresh");
    ASSERT_TRUE(kelbo::secret_delete("varneAuthToken").has_value());
    EXPECT_EQ(kelbo::secret_get("varneRefreshToken")->value_or(""), "refresh");
    kelbo::secret_delete("varneRefreshToken");
}

TEST_F(SecretStoreTest, ValuesKeepNonAsciiText) {
    const std::string value = "令牌-\xF0\x9F\x94\x91-end";
    ASSERT_TRUE(kelbo::secret_set("kelbo-test-utf8", value).has_value());
    EXPECT_EQ(kelbo::secret_get("kelbo-test-utf8")->value_or(""), value);
    kelbo::secret_delete("kelbo-test-utf8");
}

TEST(SecretStoreKeys, BadKeysAreRefusedBeforeAnyCall) {
    const std::string long_key(129, 'k');
    for (const std::string& key : {std::string(), long_key}) {
        EXPECT_FALSE(kelbo::secret_get(key).has_value());
        EXPECT_FALSE(kelbo::secret_set(key, "v").has_value());
        EXPECT_FALSE(kelbo::secret_delete(key).has_value());
    }
}

// Runs only when re-started by NoServiceAnswersErrors below, in a process of its own: the
// secret library keeps one connection per process, so the other tests' bus must not leak in.
TEST(SecretStoreNoServiceChild, DISABLED_EveryCallFails) {
    auto got = kelbo::secret_get("varneAuthToken");
    ASSERT_FALSE(got.has_value());
    EXPECT_NE(got.error().find("secret store"), std::string::npos) << got.error();
    EXPECT_FALSE(kelbo::secret_set("varneAuthToken", "x").has_value());
    EXPECT_FALSE(kelbo::secret_delete("varneAuthToken").has_value());
}

TEST(SecretStoreNoService, NoServiceAnswersErrors) {
    fs::path dir = fs::temp_directory_path() / ("kelbo-nosecret-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::string address;
    auto bus = start_bus(dir, address);
    if (!bus)
        GTEST_SKIP() << "dbus-daemon could not be started";
    pid_t pid = fork();
    if (pid == 0) {
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        execl("/proc/self/exe", "test_lib", "--gtest_also_run_disabled_tests",
              "--gtest_filter=SecretStoreNoServiceChild.DISABLED_EveryCallFails",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    stop(*bus);
    fs::remove_all(dir);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace

// ---- a keyring that does not answer ----------------------------------------------------------

namespace {

// A keyring call that returns only once the test lets it, as one waiting on a prompt that this
// display cannot show.
struct SilentKeyring {
    std::mutex mutex;
    std::condition_variable cv;
    bool let_go = false;
    bool cancel_asked = false;
    int started = 0;

    // The call's thread may outlive the test's frame: it keeps the keyring alive.
    static kelbo::KeyringCall call(const std::shared_ptr<SilentKeyring>& k) {
        return {[k]() -> kelbo::KeyringAnswer {
                    std::unique_lock lock(k->mutex);
                    ++k->started;
                    k->cv.wait(lock, [&] { return k->let_go; });
                    return std::optional<std::string>("late");
                },
                [k] {
                    std::lock_guard lock(k->mutex);
                    k->cancel_asked = true;
                }};
    }
    void release() {
        std::lock_guard lock(mutex);
        let_go = true;
        cv.notify_all();
    }
};

bool keyring_settles(const std::function<bool()>& check) {
    for (int i = 0; i < 3000; ++i) {
        if (check())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return check();
}

} // namespace

TEST(SecretStoreBound, AKeyringThatNeverAnswersIsAnsweredWithinTheBoundAndHoldsNoLaterCall) {
    using namespace std::chrono_literals;
    auto silent = std::make_shared<SilentKeyring>();
    SilentKeyring& keyring = *silent;
    // Whatever the test finds, the silent call ends with it.
    struct LetGo {
        std::shared_ptr<SilentKeyring> k;
        ~LetGo() { k->release(); }
    } let_go{silent};
    auto answer = kelbo::bounded_keyring_call(SilentKeyring::call(silent), 50ms);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), kelbo::kKeyringSilent);
    {
        std::lock_guard lock(keyring.mutex);
        EXPECT_TRUE(keyring.cancel_asked);
    }
    EXPECT_EQ(kelbo::keyring_calls_unanswered(), 1u);

    // The next write is not queued behind the silent one, nor sent to the same keyring.
    bool ran = false;
    auto next = kelbo::bounded_keyring_call(
        {[&]() -> kelbo::KeyringAnswer {
             ran = true;
             return std::optional<std::string>();
         },
         {}},
        std::chrono::hours(1));
    ASSERT_FALSE(next);
    EXPECT_EQ(next.error(), kelbo::kKeyringSilent);
    EXPECT_FALSE(ran);

    // Once the keyring answers after all, calls reach it again.
    keyring.release();
    ASSERT_TRUE(keyring_settles([] { return kelbo::keyring_calls_unanswered() == 0; }));
    auto again = kelbo::bounded_keyring_call(
        {[] { return kelbo::KeyringAnswer(std::optional<std::string>("v")); }, {}},
        std::chrono::hours(1));
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(*again, std::optional<std::string>("v"));
}

TEST(SecretStoreBound, AnAnswerInTimeIsPassedOnAsItCame) {
    auto failed = kelbo::bounded_keyring_call(
        {[] { return kelbo::KeyringAnswer(std::unexpected(std::string("locked"))); }, {}},
        std::chrono::hours(1));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "locked");
    auto thrown = kelbo::bounded_keyring_call(
        {[]() -> kelbo::KeyringAnswer { throw std::runtime_error("no bus"); }, {}},
        std::chrono::hours(1));
    ASSERT_FALSE(thrown);
    EXPECT_EQ(thrown.error(), "no bus");
}
