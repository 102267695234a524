#include "lib/tray.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "private_bus.h"

namespace {

// A tray host's registry (org.kde.StatusNotifierWatcher) on a thread of its own: the tray asks it
// synchronously from the test's thread, which a watcher served by that same thread could never
// answer. It records which items ask to be shown, and says whether a host shows them.
struct WatcherOptions {
    bool host = true;    // IsStatusNotifierHostRegistered
    bool accept = true;  // whether RegisterStatusNotifierItem succeeds
};

class FakeWatcher {
  public:
    using Options = WatcherOptions;

    explicit FakeWatcher(const PrivateBus& bus, Options options = {})
        : host_(options.host), accept_(options.accept) {
        context_ = g_main_context_new();
        loop_ = g_main_loop_new(context_, FALSE);
        thread_ = std::thread([this, &bus] { serve(bus); });
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(20), [&] { return ready_; });
    }
    ~FakeWatcher() {
        stop();
        g_main_loop_unref(loop_);
        g_main_context_unref(context_);
    }

    bool ready() {
        std::lock_guard lock(mutex_);
        return ready_;
    }
    std::vector<std::string> registered() {
        std::lock_guard lock(mutex_);
        return registered_;
    }
    // The host starts or ends, as the watcher announces it.
    void set_host(bool present) {
        run_on_thread([this, present] {
            host_ = present;
            g_dbus_connection_emit_signal(connection_, nullptr, "/StatusNotifierWatcher",
                                          "org.kde.StatusNotifierWatcher",
                                          present ? "StatusNotifierHostRegistered"
                                                  : "StatusNotifierHostUnregistered",
                                          nullptr, nullptr);
        });
    }
    // The watcher ends: its connection closes and its name goes.
    void stop() {
        if (!thread_.joinable())
            return;
        run_on_thread([this] { g_main_loop_quit(loop_); });
        thread_.join();
    }

  private:
    void run_on_thread(std::function<void()> fn) {
        auto* boxed = new std::function<void()>(std::move(fn));
        g_main_context_invoke_full(
            context_, G_PRIORITY_DEFAULT,
            [](gpointer p) -> gboolean {
                (*static_cast<std::function<void()>*>(p))();
                return G_SOURCE_REMOVE;
            },
            boxed, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
    }

    void serve(const PrivateBus& bus) {
        g_main_context_push_thread_default(context_);
        connection_ = bus.connect();
        static const char* xml =
            "<node><interface name='org.kde.StatusNotifierWatcher'>"
            "<method name='RegisterStatusNotifierItem'><arg type='s' direction='in'/></method>"
            "<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
            "<signal name='StatusNotifierHostRegistered'/>"
            "<signal name='StatusNotifierHostUnregistered'/>"
            "</interface></node>";
        GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(xml, nullptr);
        static const GDBusInterfaceVTable vtable = {
            [](GDBusConnection*, const char*, const char*, const char*, const char*,
               GVariant* params, GDBusMethodInvocation* invocation, gpointer self) {
                auto* watcher = static_cast<FakeWatcher*>(self);
                if (!watcher->accept_) {
                    g_dbus_method_invocation_return_dbus_error(
                        invocation, "org.kde.StatusNotifierWatcher.Error.Refused", "refused");
                    return;
                }
                const char* service;
                g_variant_get(params, "(&s)", &service);
                {
                    std::lock_guard lock(watcher->mutex_);
                    watcher->registered_.push_back(service);
                }
                g_dbus_method_invocation_return_value(invocation, nullptr);
            },
            [](GDBusConnection*, const char*, const char*, const char*, const char*, GError**,
               gpointer self) -> GVariant* {
                return g_variant_new_boolean(static_cast<FakeWatcher*>(self)->host_);
            },
            nullptr,
            {}};
        unsigned object = g_dbus_connection_register_object(
            connection_, "/StatusNotifierWatcher", info->interfaces[0], &vtable, this, nullptr,
            nullptr);
        unsigned name = g_bus_own_name_on_connection(
            connection_, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
            [](GDBusConnection*, const char*, gpointer self) {
                auto* watcher = static_cast<FakeWatcher*>(self);
                std::lock_guard lock(watcher->mutex_);
                watcher->ready_ = true;
                watcher->changed_.notify_all();
            },
            nullptr, this, nullptr);
        g_main_loop_run(loop_);
        g_bus_unown_name(name);
        g_dbus_connection_unregister_object(connection_, object);
        g_dbus_connection_close_sync(connection_, nullptr, nullptr);
        g_object_unref(connection_);
        g_dbus_node_info_unref(info);
        g_main_context_pop_thread_default(context_);
    }

    std::atomic<bool> host_;
    const bool accept_;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    GDBusConnection* connection_ = nullptr;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool ready_ = false;
    std::vector<std::string> registered_;
};

class TrayTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(bus_.address().empty());
        app_ = bus_.connect();
        host_ = bus_.connect();
        ASSERT_TRUE(app_ && host_);
    }
    void TearDown() override {
        tray_.reset();
        spin_until([] { return !g_main_context_pending(nullptr); });
        if (app_)
            g_object_unref(app_);
        if (host_)
            g_object_unref(host_);
    }

    void make_tray(std::optional<kelbo::TrayIcon> icon = std::nullopt) {
        tray_ = std::make_unique<kelbo::Tray>(
            kelbo::TrayCallbacks{[this] { ++shown_; }, [this] { ++quits_; }, [this] { ++lost_; }},
            std::move(icon), app_);
    }

    // Calls the item from the host's side, letting the main context run until the answer.
    GVariant* call(const char* path, const char* interface, const char* method, GVariant* args) {
        struct Reply {
            GVariant* value = nullptr;
            bool done = false;
        } reply;
        g_dbus_connection_call(
            host_, tray_->service_name().c_str(), path, interface, method, args, nullptr,
            G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                auto* r = static_cast<Reply*>(data);
                r->value =
                    g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
                r->done = true;
            },
            &reply);
        EXPECT_TRUE(spin_until([&] { return reply.done; }));
        return reply.value;
    }
    GVariant* item_property(const char* name) {
        GVariant* reply = call("/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                               g_variant_new("(ss)", "org.kde.StatusNotifierItem", name));
        if (!reply)
            return nullptr;
        GVariant* value;
        g_variant_get(reply, "(v)", &value);
        g_variant_unref(reply);
        return value;
    }
    void menu_click(int id) {
        GVariant* r = call("/MenuBar", "com.canonical.dbusmenu", "Event",
                           g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u));
        ASSERT_NE(r, nullptr);
        g_variant_unref(r);
    }
    bool item_on_bus() {
        GVariant* r = g_dbus_connection_call_sync(
            host_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "NameHasOwner", g_variant_new("(s)", tray_->service_name().c_str()), nullptr,
            G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        gboolean has = FALSE;
        if (r)
            g_variant_get(r, "(b)", &has);
        if (r)
            g_variant_unref(r);
        return has;
    }

    PrivateBus bus_;
    GDBusConnection* app_ = nullptr;
    GDBusConnection* host_ = nullptr;
    std::unique_ptr<kelbo::Tray> tray_;
    int shown_ = 0, quits_ = 0, lost_ = 0;
};

TEST_F(TrayTest, RegistersOnceAndServesTooltipAndMenu) {
    FakeWatcher watcher(bus_);
    ASSERT_TRUE(watcher.ready());
    make_tray();
    ASSERT_TRUE(tray_->set_enabled(true));
    ASSERT_TRUE(tray_->set_enabled(true)); // already there: nothing changes
    EXPECT_TRUE(tray_->shown());
    // Accepted before the answer; the watch on the watcher must not register it again.
    EXPECT_EQ(watcher.registered(), std::vector<std::string>{tray_->service_name()});
    ASSERT_TRUE(spin_until([&] { return item_on_bus(); }));
    spin_until([] { return !g_main_context_pending(nullptr); });
    EXPECT_EQ(watcher.registered(), std::vector<std::string>{tray_->service_name()});

    GVariant* id = item_property("Id");
    ASSERT_NE(id, nullptr);
    EXPECT_STREQ(g_variant_get_string(id, nullptr), "kelbo-tray");
    g_variant_unref(id);
    GVariant* tooltip = item_property("ToolTip");
    ASSERT_NE(tooltip, nullptr);
    const char* title;
    g_variant_get(tooltip, "(&s@a(iiay)&s&s)", nullptr, nullptr, &title, nullptr);
    EXPECT_STREQ(title, "Kelbo");
    g_variant_unref(tooltip);
    GVariant* menu = item_property("Menu");
    ASSERT_NE(menu, nullptr);
    EXPECT_STREQ(g_variant_get_string(menu, nullptr), "/MenuBar");
    g_variant_unref(menu);
    GVariant* pixmaps = item_property("IconPixmap"); // no window icon: no image
    ASSERT_NE(pixmaps, nullptr);
    EXPECT_EQ(g_variant_n_children(pixmaps), 0u);
    g_variant_unref(pixmaps);

    GVariant* layout = call("/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                            g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
    ASSERT_NE(layout, nullptr);
    GVariant* root = g_variant_get_child_value(layout, 1);
    GVariant* children = g_variant_get_child_value(root, 2);
    std::vector<std::string> labels;
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
        GVariant* boxed = g_variant_get_child_value(children, i);
        GVariant* item = g_variant_get_variant(boxed);
        GVariant* props = g_variant_get_child_value(item, 1);
        const char* label = "";
        g_variant_lookup(props, "label", "&s", &label);
        labels.push_back(label);
        g_variant_unref(props);
        g_variant_unref(item);
        g_variant_unref(boxed);
    }
    g_variant_unref(children);
    g_variant_unref(root);
    g_variant_unref(layout);
    EXPECT_EQ(labels, (std::vector<std::string>{"显示主界面", "退出 Kelbo"}));
}

TEST_F(TrayTest, ClicksShowTheWindowOrAskThePageToQuit) {
    FakeWatcher watcher(bus_);
    make_tray();
    ASSERT_TRUE(tray_->set_enabled(true));
    ASSERT_TRUE(spin_until([&] { return item_on_bus(); }));

    for (const char* ignored : {"ContextMenu", "SecondaryActivate"}) {
        GVariant* r = call("/StatusNotifierItem", "org.kde.StatusNotifierItem", ignored,
                           g_variant_new("(ii)", 5, 5));
        ASSERT_NE(r, nullptr) << ignored;
        g_variant_unref(r);
    }
    EXPECT_EQ(shown_, 0);
    GVariant* r = call("/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate",
                       g_variant_new("(ii)", 5, 5));
    ASSERT_NE(r, nullptr);
    g_variant_unref(r);
    EXPECT_EQ(shown_, 1);
    menu_click(1);
    EXPECT_EQ(shown_, 2);
    EXPECT_EQ(quits_, 0);

    // Each choice is handled once, however often the tray was turned off and on.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(tray_->set_enabled(false));
        ASSERT_TRUE(tray_->set_enabled(true));
    }
    ASSERT_TRUE(spin_until([&] { return item_on_bus(); }));
    menu_click(2);
    EXPECT_EQ(quits_, 1);
    EXPECT_EQ(shown_, 2);
}

TEST_F(TrayTest, DisablingTakesTheItemOffTheBus) {
    FakeWatcher watcher(bus_);
    make_tray();
    ASSERT_TRUE(tray_->set_enabled(false)); // nothing to remove
    ASSERT_TRUE(tray_->set_enabled(true));
    ASSERT_TRUE(spin_until([&] { return item_on_bus(); }));
    ASSERT_TRUE(tray_->set_enabled(false));
    ASSERT_TRUE(tray_->set_enabled(false));
    EXPECT_FALSE(tray_->enabled());
    EXPECT_FALSE(tray_->shown());
    EXPECT_TRUE(spin_until([&] { return !item_on_bus(); }));
    EXPECT_EQ(lost_, 0); // turned off, not lost
}

// Closing the window hides it into the tray: that is only safe when a host really shows the
// icon, so enabling fails (and the page falls back to "exit") whenever one would not.
TEST_F(TrayTest, EnablingFailsUnlessAHostShowsTheIcon) {
    struct Case {
        const char* what;
        std::optional<FakeWatcher::Options> watcher;  // none: nothing owns the watcher's name
        const char* error_prefix;
    } cases[] = {
        {"no watcher", std::nullopt, "系统托盘不可用：桌面没有托盘服务"},
        {"a watcher without a host", FakeWatcher::Options{false, true},
         "系统托盘不可用：没有显示托盘图标的程序"},
        {"a watcher that refuses the item", FakeWatcher::Options{true, false},
         "系统托盘不可用：托盘服务未接受图标："},
    };
    for (const Case& c : cases) {
        std::optional<FakeWatcher> watcher;
        if (c.watcher)
            watcher.emplace(bus_, *c.watcher);
        make_tray();
        auto enabled = tray_->set_enabled(true);
        ASSERT_FALSE(enabled) << c.what;
        EXPECT_TRUE(enabled.error().starts_with(c.error_prefix)) << c.what << ": " << enabled.error();
        EXPECT_FALSE(tray_->enabled()) << c.what;
        EXPECT_FALSE(tray_->shown()) << c.what;
        EXPECT_TRUE(spin_until([&] { return !item_on_bus(); })) << c.what;
        ASSERT_TRUE(tray_->set_enabled(false)) << c.what;
        tray_.reset();
    }
}

TEST_F(TrayTest, AHostThatGoesAwayIsReportedAndAReturningWatcherShowsTheIconAgain) {
    auto watcher = std::make_unique<FakeWatcher>(bus_);
    make_tray();
    ASSERT_TRUE(tray_->set_enabled(true));
    ASSERT_TRUE(spin_until([&] { return item_on_bus(); }));
    EXPECT_EQ(lost_, 0);

    watcher->set_host(false);
    ASSERT_TRUE(spin_until([&] { return lost_ == 1; }));
    EXPECT_FALSE(tray_->shown());
    EXPECT_TRUE(tray_->enabled()); // still the user's choice: the icon comes back with a host
    watcher->set_host(true);
    ASSERT_TRUE(spin_until([&] { return tray_->shown(); }));

    watcher->stop();
    ASSERT_TRUE(spin_until([&] { return lost_ == 2; }));
    EXPECT_FALSE(tray_->shown());

    FakeWatcher late(bus_);
    ASSERT_TRUE(spin_until([&] { return !late.registered().empty(); }));
    EXPECT_EQ(late.registered(), std::vector<std::string>{tray_->service_name()});
    EXPECT_TRUE(spin_until([&] { return tray_->shown(); }));
    EXPECT_EQ(lost_, 2);
}

TEST_F(TrayTest, WindowIconBecomesTheImage) {
    FakeWatcher watcher(bus_);
    make_tray(kelbo::TrayIcon{2, 1, {1, 2, 3, 4, 5, 6, 7, 8}});
    ASSERT_TRUE(tray_->set_enabled(true));
    ASSERT_TRUE(spin_until([&] { return item_on_bus(); }));
    GVariant* pixmaps = item_property("IconPixmap");
    ASSERT_NE(pixmaps, nullptr);
    ASSERT_EQ(g_variant_n_children(pixmaps), 1u);
    gint32 w, h;
    GVariant* bytes;
    g_variant_get_child(pixmaps, 0, "(ii@ay)", &w, &h, &bytes);
    gsize n = 0;
    auto* data = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(bytes, &n, 1));
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 1);
    EXPECT_EQ(std::vector<std::uint8_t>(data, data + n),
              (std::vector<std::uint8_t>{4, 1, 2, 3, 8, 5, 6, 7}));
    g_variant_unref(bytes);
    g_variant_unref(pixmaps);
}

} // namespace
