#include "lib/open_url.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "private_bus.h"

namespace fs = std::filesystem;

namespace {

// A launcher that records what it was asked to open, and whose file manager may be "absent".
struct RecordingLauncher {
    std::vector<std::string> uris, items, folders;
    bool file_manager_present = true;

    kelbo::DesktopLauncher launcher() {
        return {[this](const std::string& u) {
                    uris.push_back(u);
                    return kelbo::Status{};
                },
                [this](const std::string& u) -> kelbo::Status {
                    items.push_back(u);
                    if (!file_manager_present)
                        return kelbo::fail("no file manager");
                    return {};
                },
                [this](const std::string& u) {
                    folders.push_back(u);
                    return kelbo::Status{};
                }};
    }
    std::size_t calls() const { return uris.size() + items.size() + folders.size(); }
};

struct UrlCase {
    const char* url;
    bool accepted;
};

class OpenUrl : public ::testing::TestWithParam<UrlCase> {};

TEST_P(OpenUrl, OnlyPlainHttpAndMailAddressesReachTheHandler) {
    RecordingLauncher rec;
    auto result = kelbo::open_url(GetParam().url, rec.launcher());
    if (GetParam().accepted) {
        ASSERT_TRUE(result) << result.error();
        ASSERT_EQ(rec.uris, std::vector<std::string>{GetParam().url});
    } else {
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), "仅允许 http(s) 链接");
    }
    EXPECT_EQ(rec.calls(), GetParam().accepted ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OpenUrl,
    ::testing::Values(UrlCase{"https://example.com/a?b=1", true},
                      UrlCase{"http://example.com", true}, UrlCase{"https://example.com/a b", true},
                      UrlCase{"mailto:me@example.com", true},
                      UrlCase{"mailto:first.last+kelbo@mail.example.cn", true},
                      UrlCase{"mailto:me@example.com?subject=x", false},
                      UrlCase{"mailto:me@example.com&body=x", false},
                      UrlCase{"mailto:a@example.com,b@example.com", false},
                      UrlCase{"mailto:me%40example.com", false}, UrlCase{"mailto:", false},
                      UrlCase{"mailto:@example.com", false}, UrlCase{"mailto:me@", false},
                      UrlCase{"mailto:me@localhost", false}, UrlCase{"mailto:me@a..com", false},
                      UrlCase{"mailto:me @example.com", false},
                      UrlCase{"mailto:\"me\"@example.com", false},
                      UrlCase{"MAILTO:me@example.com", false},
                      UrlCase{" mailto:me@example.com", false},
                      UrlCase{"HTTP://example.com", false},
                      UrlCase{" https://example.com", false},
                      UrlCase{"https://example.com/\"x", false},
                      UrlCase{"file:///etc/passwd", false}, UrlCase{"https:/example.com", false},
                      UrlCase{"", false}));

struct ExplorerCase {
    const char* path;
    const char* item_uri;
    const char* folder_uri; // opened when no file manager answers
};

class OpenInExplorer : public ::testing::TestWithParam<ExplorerCase> {};

TEST_P(OpenInExplorer, ShowsTheItemOrOpensItsFolderNeverTheFile) {
    for (bool present : {true, false}) {
        RecordingLauncher rec;
        rec.file_manager_present = present;
        auto result = kelbo::open_in_explorer(GetParam().path, rec.launcher());
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(rec.items, std::vector<std::string>{GetParam().item_uri});
        EXPECT_TRUE(rec.uris.empty());
        if (present)
            EXPECT_TRUE(rec.folders.empty());
        else
            EXPECT_EQ(rec.folders, std::vector<std::string>{GetParam().folder_uri});
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OpenInExplorer,
    ::testing::Values(
        ExplorerCase{"/nowhere/me/a.png", "file:///nowhere/me/a.png", "file:///nowhere/me"},
        ExplorerCase{"/nowhere\\me\\a.png", "file:///nowhere/me/a.png", "file:///nowhere/me"},
        ExplorerCase{"/nowhere/my proj/", "file:///nowhere/my%20proj", "file:///nowhere"},
        ExplorerCase{"/nowhere/x/../run.sh", "file:///nowhere/run.sh", "file:///nowhere"},
        ExplorerCase{"/nowhere/项目", "file:///nowhere/%E9%A1%B9%E7%9B%AE", "file:///nowhere"}));

TEST(OpenInExplorerRefusal, QuoteInPathStartsNothing) {
    RecordingLauncher rec;
    auto result = kelbo::open_in_explorer("/tmp/a\".png", rec.launcher());
    ASSERT_FALSE(result);
    EXPECT_FALSE(result.error().empty());
    EXPECT_EQ(rec.calls(), 0u);
}

// A file manager on a private bus, served from a thread of its own so that the blocking call of
// the code under test can be answered.
class FakeFileManager {
  public:
    explicit FakeFileManager(const PrivateBus& bus) {
        thread_ = std::thread([this, &bus] { serve(bus); });
        while (!ready_)
            g_usleep(1000);
    }
    ~FakeFileManager() {
        g_main_loop_quit(loop_);
        thread_.join();
    }
    std::vector<std::string> shown() {
        std::lock_guard lock(mutex_);
        return shown_;
    }

  private:
    void serve(const PrivateBus& bus) {
        GMainContext* context = g_main_context_new();
        g_main_context_push_thread_default(context);
        loop_ = g_main_loop_new(context, FALSE);
        GDBusConnection* connection = bus.connect();
        static const char* xml = "<node><interface name='org.freedesktop.FileManager1'>"
                                 "<method name='ShowItems'><arg type='as' direction='in'/>"
                                 "<arg type='s' direction='in'/></method></interface></node>";
        GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(xml, nullptr);
        static const GDBusInterfaceVTable vtable = {
            [](GDBusConnection*, const char*, const char*, const char*, const char*,
               GVariant* params, GDBusMethodInvocation* invocation, gpointer self) {
                auto* fake = static_cast<FakeFileManager*>(self);
                GVariantIter* iter;
                const char* startup;
                g_variant_get(params, "(as&s)", &iter, &startup);
                const char* uri;
                std::lock_guard lock(fake->mutex_);
                while (g_variant_iter_next(iter, "&s", &uri))
                    fake->shown_.push_back(uri);
                g_variant_iter_free(iter);
                g_dbus_method_invocation_return_value(invocation, nullptr);
            },
            nullptr,
            nullptr,
            {}};
        g_dbus_connection_register_object(connection, "/org/freedesktop/FileManager1",
                                          info->interfaces[0], &vtable, this, nullptr, nullptr);
        GVariant* reply = g_dbus_connection_call_sync(
            connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", "org.freedesktop.FileManager1", 4u), nullptr,
            G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        if (reply)
            g_variant_unref(reply);
        ready_ = true;
        g_main_loop_run(loop_);
        g_dbus_node_info_unref(info);
        g_object_unref(connection);
        g_main_loop_unref(loop_);
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }

    std::thread thread_;
    GMainLoop* loop_ = nullptr;
    std::atomic<bool> ready_{false};
    std::mutex mutex_;
    std::vector<std::string> shown_;
};

TEST(ShowItemOverDbus, AsksTheFileManagerOrReportsItsAbsence) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    GDBusConnection* connection = bus.connect();
    ASSERT_NE(connection, nullptr);

    auto absent = kelbo::show_item_over_dbus(connection, "file:///tmp/a.png");
    ASSERT_FALSE(absent);
    EXPECT_FALSE(absent.error().empty());
    {
        FakeFileManager manager(bus);
        auto shown = kelbo::show_item_over_dbus(connection, "file:///tmp/a%20b.png");
        ASSERT_TRUE(shown) << shown.error();
        EXPECT_EQ(manager.shown(), std::vector<std::string>{"file:///tmp/a%20b.png"});
    }
    g_object_unref(connection);
}

// The desktop's real handler lookup, in a fresh process whose XDG folders name a recording
// handler for https. GLib reads those folders once per process, hence the separate process.
void launch_through_gio_and_record(const fs::path& root) {
    fs::create_directories(root / "data" / "applications");
    fs::create_directories(root / "config");
    const fs::path script = root / "record.sh";
    const fs::path out = root / "recorded.txt";
    std::ofstream(script) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << out.string() << ".part'\nmv '"
                          << out.string() << ".part' '" << out.string() << "'\n";
    chmod(script.c_str(), 0755);
    std::ofstream(root / "data" / "applications" / "kelbo-recorder.desktop")
        << "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" << script.string()
        << " %u\nMimeType=x-scheme-handler/https;\n";
    std::ofstream(root / "config" / "mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/https=kelbo-recorder.desktop\n";
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    setenv("XDG_DATA_DIRS", (root / "none").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (root / "none").c_str(), 1);
    unsetenv("DBUS_SESSION_BUS_ADDRESS");

    const std::string url = "https://example.test/a b?q=1&r=$(touch x);`id`";
    auto result = kelbo::open_url(url);
    if (!result) {
        std::fprintf(stderr, "launch failed: %s\n", result.error().c_str());
        _exit(2);
    }
    if (!spin_until([&] { return fs::exists(out); }))
        _exit(3);
    std::ifstream in(out);
    std::stringstream got;
    got << in.rdbuf();
    _exit(got.str() == url ? 0 : 4);
}

TEST(OpenUrlThroughGio, DefaultHandlerGetsTheAddressAsOneArgument) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    fs::path root = fs::temp_directory_path() / ("kelbo-gio-" + std::to_string(getpid()));
    fs::remove_all(root);
    EXPECT_EXIT(launch_through_gio_and_record(root), ::testing::ExitedWithCode(0), "");
    fs::remove_all(root);
}

} // namespace
