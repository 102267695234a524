#include "lib/tray.h"

#include <gio/gio.h>
#include <unistd.h>

#include "common/text_format.h"

namespace kelbo {

namespace {

constexpr const char* kTrayId = "kelbo-tray";
constexpr const char* kTooltip = "Kelbo";
constexpr const char* kShowLabel = "显示主界面";
constexpr const char* kQuitLabel = "退出 Kelbo";
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
// Every question to the watcher is answered at once by a live one; a hung one must not freeze the
// window, whose thread asks.
constexpr int kWatcherTimeoutMs = 3000;
constexpr const char* kNoWatcher = "系统托盘不可用：桌面没有托盘服务";
constexpr const char* kNoHost = "系统托盘不可用：没有显示托盘图标的程序";
constexpr const char* kNotRegistered = "系统托盘不可用：托盘服务未接受图标：{}";
constexpr int kShowItemId = 1;
constexpr int kQuitItemId = 2;

constexpr const char* kIntrospection = R"xml(<node>
<interface name="org.kde.StatusNotifierItem">
  <property name="Category" type="s" access="read"/>
  <property name="Id" type="s" access="read"/>
  <property name="Title" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="WindowId" type="i" access="read"/>
  <property name="IconThemePath" type="s" access="read"/>
  <property name="IconName" type="s" access="read"/>
  <property name="IconPixmap" type="a(iiay)" access="read"/>
  <property name="OverlayIconName" type="s" access="read"/>
  <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
  <property name="AttentionIconName" type="s" access="read"/>
  <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
  <property name="AttentionMovieName" type="s" access="read"/>
  <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
  <property name="ItemIsMenu" type="b" access="read"/>
  <property name="Menu" type="o" access="read"/>
  <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
  <signal name="NewTitle"/><signal name="NewIcon"/><signal name="NewAttentionIcon"/>
  <signal name="NewOverlayIcon"/><signal name="NewToolTip"/>
  <signal name="NewStatus"><arg name="status" type="s"/></signal>
</interface>
<interface name="com.canonical.dbusmenu">
  <property name="Version" type="u" access="read"/>
  <property name="TextDirection" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="IconThemePath" type="as" access="read"/>
  <method name="GetLayout">
    <arg name="parentId" type="i" direction="in"/><arg name="recursionDepth" type="i" direction="in"/>
    <arg name="propertyNames" type="as" direction="in"/>
    <arg name="revision" type="u" direction="out"/><arg name="layout" type="(ia{sv}av)" direction="out"/>
  </method>
  <method name="GetGroupProperties">
    <arg name="ids" type="ai" direction="in"/><arg name="propertyNames" type="as" direction="in"/>
    <arg name="properties" type="a(ia{sv})" direction="out"/>
  </method>
  <method name="GetProperty">
    <arg name="id" type="i" direction="in"/><arg name="name" type="s" direction="in"/>
    <arg name="value" type="v" direction="out"/>
  </method>
  <method name="Event">
    <arg name="id" type="i" direction="in"/><arg name="eventId" type="s" direction="in"/>
    <arg name="data" type="v" direction="in"/><arg name="timestamp" type="u" direction="in"/>
  </method>
  <method name="EventGroup">
    <arg name="events" type="a(isvu)" direction="in"/><arg name="idErrors" type="ai" direction="out"/>
  </method>
  <method name="AboutToShow">
    <arg name="id" type="i" direction="in"/><arg name="needUpdate" type="b" direction="out"/>
  </method>
  <method name="AboutToShowGroup">
    <arg name="ids" type="ai" direction="in"/>
    <arg name="updatesNeeded" type="ai" direction="out"/><arg name="idErrors" type="ai" direction="out"/>
  </method>
  <signal name="ItemsPropertiesUpdated"><arg type="a(ia{sv})"/><arg type="a(ias)"/></signal>
  <signal name="LayoutUpdated"><arg type="u"/><arg type="i"/></signal>
  <signal name="ItemActivationRequested"><arg type="i"/><arg type="u"/></signal>
</interface>
</node>)xml";

GDBusNodeInfo* introspection() {
    static GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    return info;
}

std::string take_error(GError* error) {
    std::string text = error && error->message ? error->message : "unknown error";
    if (error)
        g_error_free(error);
    return text;
}

} // namespace

std::vector<std::uint8_t> rgba_to_sni_argb(const std::vector<std::uint8_t>& rgba) {
    std::vector<std::uint8_t> argb(rgba.size() / 4 * 4);
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
        argb[i] = rgba[i + 3];
        argb[i + 1] = rgba[i];
        argb[i + 2] = rgba[i + 1];
        argb[i + 3] = rgba[i + 2];
    }
    return argb;
}

struct Tray::State {
    TrayCallbacks callbacks;
    std::optional<TrayIcon> icon;
    GDBusConnection* bus = nullptr;
    std::string service_name;
    // Present only while enabled.
    unsigned item_object = 0;
    unsigned menu_object = 0;
    unsigned owned_name = 0;
    unsigned watched_host = 0;
    unsigned host_signals = 0;
    // Ends the answers still awaited from the watcher when the tray goes.
    GCancellable* pending = nullptr;
    // The watcher that accepted the item (its unique name), and whether it has a host showing it.
    std::string watcher_owner;
    bool host_present = false;

    void lose_host() {
        bool was = host_present;
        host_present = false;
        if (was && callbacks.host_lost)
            callbacks.host_lost();
    }

    GVariant* pixmaps() const {
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
        if (icon && icon->width > 0 && icon->height > 0 &&
            icon->rgba.size() == static_cast<std::size_t>(icon->width) * icon->height * 4) {
            std::vector<std::uint8_t> argb = rgba_to_sni_argb(icon->rgba);
            GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(),
                                                        argb.size(), sizeof(std::uint8_t));
            g_variant_builder_add(&builder, "(ii@ay)", icon->width, icon->height, bytes);
        }
        return g_variant_builder_end(&builder);
    }

    GVariant* item_property(const char* name) const {
        std::string_view n = name;
        if (n == "Category")
            return g_variant_new_string("ApplicationStatus");
        if (n == "Id")
            return g_variant_new_string(kTrayId);
        if (n == "Title")
            return g_variant_new_string(kTooltip);
        if (n == "Status")
            return g_variant_new_string("Active");
        if (n == "WindowId")
            return g_variant_new_int32(0);
        if (n == "IconPixmap")
            return pixmaps();
        if (n == "OverlayIconPixmap" || n == "AttentionIconPixmap")
            return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
        if (n == "ToolTip") {
            GVariant* none = g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
            return g_variant_new("(s@a(iiay)ss)", "", none, kTooltip, "");
        }
        if (n == "ItemIsMenu")
            return g_variant_new_boolean(FALSE);
        if (n == "Menu")
            return g_variant_new_object_path(kMenuPath);
        if (n == "IconThemePath" || n == "IconName" || n == "OverlayIconName" ||
            n == "AttentionIconName" || n == "AttentionMovieName")
            return g_variant_new_string("");
        return nullptr;
    }

    static GVariant* menu_properties(int id) {
        GVariantBuilder props;
        g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
        if (id == 0) {
            g_variant_builder_add(&props, "{sv}", "children-display",
                                  g_variant_new_string("submenu"));
        } else {
            g_variant_builder_add(
                &props, "{sv}", "label",
                g_variant_new_string(id == kShowItemId ? kShowLabel : kQuitLabel));
            g_variant_builder_add(&props, "{sv}", "enabled", g_variant_new_boolean(TRUE));
            g_variant_builder_add(&props, "{sv}", "visible", g_variant_new_boolean(TRUE));
        }
        return g_variant_builder_end(&props);
    }

    static bool is_menu_id(int id) { return id == 0 || id == kShowItemId || id == kQuitItemId; }

    static GVariant* menu_layout(int id, int depth) {
        GVariantBuilder children;
        g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
        if (id == 0 && depth != 0)
            for (int child : {kShowItemId, kQuitItemId})
                g_variant_builder_add(&children, "v", menu_layout(child, 0));
        return g_variant_new("(i@a{sv}av)", id, menu_properties(id), &children);
    }

    void on_menu_event(int id, const char* event_id) const {
        if (std::string_view(event_id) != "clicked")
            return;
        if (id == kShowItemId && callbacks.show_main_window)
            callbacks.show_main_window();
        if (id == kQuitItemId && callbacks.emit_tray_quit)
            callbacks.emit_tray_quit();
    }

    // A restarted watcher knows nothing of the item: register again, and learn about its host.
    void register_again();
    void ask_for_host();
};

namespace {

void item_method(GDBusConnection*, const char*, const char*, const char*, const char* method,
                 GVariant*, GDBusMethodInvocation* invocation, gpointer data) {
    auto* state = static_cast<Tray::State*>(data);
    // A left click arrives as Activate, after the button's release. The host opens the menu on
    // a right click from the Menu property; ContextMenu, middle clicks and scrolling do nothing.
    if (std::string_view(method) == "Activate" && state->callbacks.show_main_window)
        state->callbacks.show_main_window();
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* item_get_property(GDBusConnection*, const char*, const char*, const char*,
                            const char* name, GError** error, gpointer data) {
    GVariant* value = static_cast<Tray::State*>(data)->item_property(name);
    if (!value)
        g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No property %s", name);
    return value;
}

void menu_method(GDBusConnection*, const char*, const char*, const char*, const char* method,
                 GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
    auto* state = static_cast<Tray::State*>(data);
    std::string_view m = method;
    if (m == "GetLayout") {
        gint32 parent, depth;
        g_variant_get(params, "(ii@as)", &parent, &depth, nullptr);
        if (!Tray::State::is_menu_id(parent)) {
            g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR,
                                                  G_DBUS_ERROR_INVALID_ARGS, "No item %d", parent);
            return;
        }
        g_dbus_method_invocation_return_value(
            invocation,
            g_variant_new("(u@(ia{sv}av))", 1u, Tray::State::menu_layout(parent, depth)));
    } else if (m == "GetGroupProperties") {
        GVariantIter* ids;
        g_variant_get(params, "(ai@as)", &ids, nullptr);
        GVariantBuilder out;
        g_variant_builder_init(&out, G_VARIANT_TYPE("a(ia{sv})"));
        gint32 id;
        while (g_variant_iter_next(ids, "i", &id))
            if (Tray::State::is_menu_id(id))
                g_variant_builder_add(&out, "(i@a{sv})", id, Tray::State::menu_properties(id));
        g_variant_iter_free(ids);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ia{sv}))", &out));
    } else if (m == "GetProperty") {
        gint32 id;
        const char* name;
        g_variant_get(params, "(i&s)", &id, &name);
        GVariant* value = nullptr;
        if (Tray::State::is_menu_id(id)) {
            GVariant* props = Tray::State::menu_properties(id);
            g_variant_ref_sink(props);
            value = g_variant_lookup_value(props, name, nullptr);
            g_variant_unref(props);
        }
        if (!value) {
            g_dbus_method_invocation_return_error(
                invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "No property %s", name);
            return;
        }
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
        g_variant_unref(value);
    } else if (m == "Event") {
        gint32 id;
        const char* event_id;
        g_variant_get(params, "(i&s@vu)", &id, &event_id, nullptr, nullptr);
        // Answer first: a callback may end the program.
        g_dbus_method_invocation_return_value(invocation, nullptr);
        state->on_menu_event(id, event_id);
    } else if (m == "EventGroup") {
        GVariantIter* events;
        g_variant_get(params, "(a(isvu))", &events);
        std::vector<std::pair<int, std::string>> chosen;
        GVariantBuilder errors;
        g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
        gint32 id;
        const char* event_id;
        while (g_variant_iter_next(events, "(i&s@vu)", &id, &event_id, nullptr, nullptr)) {
            if (Tray::State::is_menu_id(id))
                chosen.emplace_back(id, event_id);
            else
                g_variant_builder_add(&errors, "i", id);
        }
        g_variant_iter_free(events);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(ai)", &errors));
        for (const auto& [item, event] : chosen)
            state->on_menu_event(item, event.c_str());
    } else if (m == "AboutToShow") {
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
    } else if (m == "AboutToShowGroup") {
        g_dbus_method_invocation_return_value(invocation,
                                              g_variant_new("(aiai)", nullptr, nullptr));
    } else {
        g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                              "No method %s", method);
    }
}

GVariant* menu_get_property(GDBusConnection*, const char*, const char*, const char*,
                            const char* name, GError** error, gpointer) {
    std::string_view n = name;
    if (n == "Version")
        return g_variant_new_uint32(3);
    if (n == "TextDirection")
        return g_variant_new_string("ltr");
    if (n == "Status")
        return g_variant_new_string("normal");
    if (n == "IconThemePath")
        return g_variant_new_strv(nullptr, 0);
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No property %s", name);
    return nullptr;
}

const GDBusInterfaceVTable kItemVTable = {item_method, item_get_property, nullptr, {}};
const GDBusInterfaceVTable kMenuVTable = {menu_method, menu_get_property, nullptr, {}};

// One synchronous question to the bus; nullptr with the error's text in `error_text` on failure.
GVariant* ask(GDBusConnection* bus, const char* name, const char* path, const char* interface,
              const char* method, GVariant* args, const char* reply_type, std::string& error_text) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, name, path, interface, method, args, reply_type ? G_VARIANT_TYPE(reply_type) : nullptr,
        G_DBUS_CALL_FLAGS_NO_AUTO_START, kWatcherTimeoutMs, nullptr, &error);
    if (!reply)
        error_text = take_error(error);
    return reply;
}

GVariant* host_property_args() {
    return g_variant_new("(ss)", kWatcherName, "IsStatusNotifierHostRegistered");
}

bool host_registered(GVariant* reply) {
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    bool yes = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
    g_variant_unref(value);
    return yes;
}

// The watcher's unique name when the watcher runs, reports a host, and accepts the item.
Result<std::string> register_with_watcher(GDBusConnection* bus, const std::string& service) {
    std::string cause;
    GVariant* owner = ask(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                          "org.freedesktop.DBus", "GetNameOwner", g_variant_new("(s)", kWatcherName),
                          "(s)", cause);
    if (!owner)
        return fail(kNoWatcher);
    const char* unique = nullptr;
    g_variant_get(owner, "(&s)", &unique);
    std::string watcher = unique;
    g_variant_unref(owner);
    // Asked of that very watcher, so that a replacement in between cannot answer for it.
    GVariant* host = ask(bus, watcher.c_str(), kWatcherPath, "org.freedesktop.DBus.Properties",
                         "Get", host_property_args(), "(v)", cause);
    bool has_host = host && host_registered(host);
    if (host)
        g_variant_unref(host);
    if (!has_host)
        return fail(kNoHost);
    GVariant* accepted = ask(bus, watcher.c_str(), kWatcherPath, kWatcherName,
                             "RegisterStatusNotifierItem", g_variant_new("(s)", service.c_str()),
                             nullptr, cause);
    if (!accepted)
        return fail(format_text(kNotRegistered, cause));
    g_variant_unref(accepted);
    return watcher;
}

void on_host_answer(GObject* source, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (!reply && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        g_error_free(error); // the tray is gone: `data` may be too
        return;
    }
    if (error)
        g_error_free(error);
    auto* state = static_cast<Tray::State*>(data);
    bool yes = reply && host_registered(reply);
    if (reply)
        g_variant_unref(reply);
    if (yes)
        state->host_present = !state->watcher_owner.empty();
    else
        state->lose_host();
}

void on_watcher_appeared(GDBusConnection*, const char*, const char* owner, gpointer data) {
    auto* state = static_cast<Tray::State*>(data);
    if (state->watcher_owner == owner)
        return; // the watcher that accepted the item when it was enabled
    state->watcher_owner = owner;
    state->register_again();
}

void on_watcher_vanished(GDBusConnection*, const char*, gpointer data) {
    auto* state = static_cast<Tray::State*>(data);
    state->watcher_owner.clear();
    state->lose_host();
}

void on_watcher_signal(GDBusConnection*, const char*, const char*, const char*, const char* signal,
                       GVariant*, gpointer data) {
    auto* state = static_cast<Tray::State*>(data);
    std::string_view name = signal;
    // Another host may still be there: the watcher's own answer says.
    if (name == "StatusNotifierHostRegistered" || name == "StatusNotifierHostUnregistered")
        state->ask_for_host();
}

} // namespace

void Tray::State::register_again() {
    g_dbus_connection_call(bus, watcher_owner.c_str(), kWatcherPath, kWatcherName,
                           "RegisterStatusNotifierItem", g_variant_new("(s)", service_name.c_str()),
                           nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, kWatcherTimeoutMs, pending,
                           nullptr, nullptr);
    ask_for_host();
}

void Tray::State::ask_for_host() {
    if (watcher_owner.empty())
        return;
    g_dbus_connection_call(bus, watcher_owner.c_str(), kWatcherPath,
                           "org.freedesktop.DBus.Properties", "Get", host_property_args(),
                           G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                           kWatcherTimeoutMs, pending, on_host_answer, this);
}

Tray::Tray(TrayCallbacks callbacks, std::optional<TrayIcon> icon, GDBusConnection* bus)
    : state_(std::make_unique<State>()) {
    state_->callbacks = std::move(callbacks);
    state_->icon = std::move(icon);
    if (bus)
        state_->bus = static_cast<GDBusConnection*>(g_object_ref(bus));
    static unsigned instances = 0;
    state_->service_name =
        format_text("org.kde.StatusNotifierItem-{}-{}", static_cast<long>(getpid()), ++instances);
}

Tray::~Tray() {
    set_enabled(false);
    if (state_->bus)
        g_object_unref(state_->bus);
}

bool Tray::enabled() const {
    return state_->item_object != 0;
}

bool Tray::shown() const {
    return enabled() && state_->host_present;
}

std::string Tray::service_name() const {
    return state_->service_name;
}

Status Tray::set_enabled(bool enabled) {
    State& s = *state_;
    if (enabled == this->enabled())
        return {};
    if (!enabled) {
        g_cancellable_cancel(s.pending);
        g_clear_object(&s.pending);
        g_dbus_connection_signal_unsubscribe(s.bus, s.host_signals);
        g_bus_unwatch_name(s.watched_host);
        // Giving up the name is what tells the host that the item is gone.
        g_bus_unown_name(s.owned_name);
        g_dbus_connection_unregister_object(s.bus, s.menu_object);
        g_dbus_connection_unregister_object(s.bus, s.item_object);
        s.host_signals = s.watched_host = s.owned_name = s.menu_object = s.item_object = 0;
        s.watcher_owner.clear();
        s.host_present = false;
        return {};
    }
    GError* error = nullptr;
    if (!s.bus) {
        s.bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (!s.bus)
            return fail(take_error(error));
    }
    GDBusNodeInfo* info = introspection();
    s.item_object = g_dbus_connection_register_object(s.bus, kItemPath, info->interfaces[0],
                                                      &kItemVTable, &s, nullptr, &error);
    if (!s.item_object)
        return fail(take_error(error));
    s.menu_object = g_dbus_connection_register_object(s.bus, kMenuPath, info->interfaces[1],
                                                      &kMenuVTable, &s, nullptr, &error);
    if (!s.menu_object) {
        g_dbus_connection_unregister_object(s.bus, s.item_object);
        s.item_object = 0;
        return fail(take_error(error));
    }
    // The name request goes out before the registration below, so the watcher finds it owned.
    s.owned_name = g_bus_own_name_on_connection(s.bus, s.service_name.c_str(),
                                                G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, nullptr,
                                                nullptr, nullptr, nullptr);
    auto watcher = register_with_watcher(s.bus, s.service_name);
    if (!watcher) {
        g_bus_unown_name(s.owned_name);
        g_dbus_connection_unregister_object(s.bus, s.menu_object);
        g_dbus_connection_unregister_object(s.bus, s.item_object);
        s.owned_name = s.menu_object = s.item_object = 0;
        return std::unexpected(watcher.error());
    }
    s.watcher_owner = *watcher;
    s.host_present = true;
    s.pending = g_cancellable_new();
    // Follows the host from now on: a watcher that ends takes the icon with it, one that
    // (re)starts is asked to show it again.
    s.host_signals = g_dbus_connection_signal_subscribe(
        s.bus, nullptr, kWatcherName, nullptr, kWatcherPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        on_watcher_signal, &s, nullptr);
    s.watched_host = g_bus_watch_name_on_connection(s.bus, kWatcherName,
                                                    G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                    on_watcher_appeared, on_watcher_vanished, &s,
                                                    nullptr);
    return {};
}

} // namespace kelbo
