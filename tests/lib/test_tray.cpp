#include "lib/tray.h"

#include <gtest/gtest.h>

#include <vector>

#include "private_bus.h"

namespace {

// A tray host's registry: records which items ask to be shown.
class FakeWatcher {
  public:
    explicit FakeWatcher(GDBusConnection* connection) : connection_(connection) {
        static const char* xml =
            "<node><interface name='org.kde.StatusNotifierWatcher'>"
            "<method name='RegisterStatusNotifierItem'><arg type='s' direction='in'/></method>"
            "</interface></node>";
        info_ = g_dbus_node_info_new_for_xml(xml, nullptr);
        static const GDBusInterfaceVTable vtable = {
            [](GDBusConnection*, const char*, const char*, const char*, const char*,
               GVariant* params, GDBusMethodInvocation* invocation, gpointer self) {
                const char* service;
                g_variant_get(params, "(&s)", &service);
                static_cast<FakeWatcher*>(self)->registered.push_back(service);
                g_dbus_method_invocation_return_value(invocation, nullptr);
            },
            nullptr,
            nullptr,
            {}};
        object_ = g_dbus_connection_register_object(connection, "/StatusNotifierWatcher",
                                                    info_->interfaces[0], &vtable, this, nullptr,
                                                    nullptr);
        name_ = g_bus_own_name_on_connection(connection, "org.kde.StatusNotifierWatcher",
                                             G_BUS_NAME_OWNER_FLAGS_NONE, nullptr, nullptr, nullptr,
                                             nullptr);
    }
    ~FakeWatcher() {
        g_bus_unown_name(name_);
        g_dbus_connection_unregister_object(connection_, object_);
        g_dbus_node_info_unref(info_);
    }
    std::vector<std::string> registered;

  private:
    GDBusConnection* connection_;
    GDBusNodeInfo* info_;
    unsigned object_ = 0, name_ = 0;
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
            kelbo::TrayCallbacks{[this] { ++shown_; }, [this] { ++quits_; }}, std::move(icon),
            app_);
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
    int shown_ = 0, quits_ = 0;
};

TEST_F(TrayTest, RegistersOnceAndServesTooltipAndMenu) {
    FakeWatcher watcher(host_);
    make_tray();
    ASSERT_TRUE(tray_->set_enabled(true));
    ASSERT_TRUE(tray_->set_enabled(true)); // already there: nothing changes
    ASSERT_TRUE(spin_until([&] { return !watcher.registered.empty(); }));
    spin_until([] { return !g_main_context_pending(nullptr); });
    EXPECT_EQ(watcher.registered, std::vector<std::string>{tray_->service_name()});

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
    FakeWatcher watcher(host_);
    make_tray();
    ASSERT_TRUE(tray_->set_enabled(true));
    ASSERT_TRUE(spin_until([&] { return !watcher.registered.empty(); }));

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
    FakeWatcher watcher(host_);
    make_tray();
    ASSERT_TRUE(tray_->set_enabled(false)); // nothing to remove
    ASSERT_TRUE(tray_->set_enabled(true));
    ASSERT_TRUE(spin_until([&] { return item_on_bus(); }));
    ASSERT_TRUE(tray_->set_enabled(false));
    ASSERT_TRUE(tray_->set_enabled(false));
    EXPECT_FALSE(tray_->enabled());
    EXPECT_TRUE(spin_until([&] { return !item_on_bus(); }));
}

TEST_F(TrayTest, WithoutHostNothingShowsUntilOneStarts) {
    make_tray();
    ASSERT_TRUE(tray_->set_enabled(true));
    ASSERT_TRUE(spin_until([&] { return item_on_bus(); }));
    FakeWatcher late(host_);
    EXPECT_TRUE(spin_until([&] { return !late.registered.empty(); }));
}

TEST_F(TrayTest, WindowIconBecomesTheImage) {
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
