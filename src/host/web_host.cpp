#include "host/web_host.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>

#include <sys/stat.h>

#include <gdk/gdkx.h>
#include <gio/gunixinputstream.h>
#include <malloc.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include "common/random_hex.h"
#include "host/bridge_script.h"
#include "host/compositing.h"
#include "host/window_state.h"

namespace kelbo::host {

namespace {
constexpr const char* kHandlerName = "kelbo";
constexpr const char* kPageOrigin = "kelbo://localhost";
constexpr const char* kLoadFailedText = "页面加载失败";
constexpr const char* kCloseText = "关闭";
constexpr const char* kReloadText = "重新加载";
constexpr const char* kProcessEndedText = "web process ended";
// A text field's context menu, in the page's language whatever the system's locale.
constexpr const char* kUndoText = "撤销";
constexpr const char* kRedoText = "重做";
constexpr const char* kCutText = "剪切";
constexpr const char* kCopyText = "复制";
constexpr const char* kPasteText = "粘贴";
constexpr const char* kDeleteText = "删除";
constexpr const char* kSelectAllText = "全选";
constexpr const char* kEditStateHandler = "kelboEditState";
constexpr const char* kPageWindowClass = "kelbo-page";

bool is_app_page(const char* uri) {
    if (!uri) return false;
    std::string_view u(uri);
    std::string_view origin(kPageOrigin);
    return u.substr(0, origin.size()) == origin && (u.size() == origin.size() || u[origin.size()] == '/');
}
} // namespace

struct SchemeEntry {
    WebHost::Impl* impl;
    SchemeHandler handler;
};

struct WebHost::Impl {
    HostOptions options;
    WebHost* owner = nullptr;
    CallHandler call_handler;
    std::vector<std::unique_ptr<SchemeEntry>> schemes;
    std::string token = random_hex(32);

    GtkWidget* window = nullptr;
    GtkWidget* view = nullptr;
    WebKitWebContext* context = nullptr;
    WebKitUserContentManager* content = nullptr;

    std::thread::id main_thread;
    // Bumped on every committed main-frame load: answers for older pages are dropped.
    std::atomic<uint64_t> generation{0};
    std::set<std::string> listened;
    std::atomic<int> exit_code{0};
    bool quitting = false;
    bool load_failed = false;
    GtkWidget* error_panel = nullptr;
    // Present for the one load after the web process ended, then removed (see on_load_changed).
    WebKitUserScript* restored_note = nullptr;
    // What the focused field could undo and redo when the page last opened a context menu.
    std::optional<std::pair<bool, bool>> edit_state;

    WindowPlacement placement;  // last restored-size placement seen
    bool maximized = false, fullscreen = false;
    // The window's decorations as configured or restored; the frame that the load-failure panel
    // gives the window is for that run only and is not saved.
    bool decorated = false;
    int last_width = 0, last_height = 0;

    void save_window_state() {
        if (options.window_state_file.empty() || placement.width <= 0) return;
        WindowPlacement p = placement;
        p.maximized = maximized;
        p.fullscreen = fullscreen;
        p.decorations = decorated;
        write_window_state(options.window_state_file, p);
    }
};

namespace {

// ---- answers to page calls -------------------------------------------------------------------

struct PendingReply {
    WebHost::Impl* impl;
    WebKitScriptMessageReply* reply;
    JSCContext* context;
    uint64_t generation;
};

// Script messages carry plain values only: an ArrayBuffer or typed array arrives on the other
// side as an empty or index-keyed object. Bytes therefore cross as a string of one character per
// byte (U+0000 to U+00FF), which the engine keeps one byte wide; here it is UTF-8.
std::string byte_text(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    for (unsigned char b : bytes) {
        if (b < 0x80) {
            out.push_back(static_cast<char>(b));
        } else {
            out.push_back(static_cast<char>(0xC0 | (b >> 6)));
            out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
        }
    }
    return out;
}

// The reverse of byte_text; nothing when a character lies outside U+0000 to U+00FF.
std::optional<std::string> bytes_of_text(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            continue;
        }
        if ((c != 0xC2 && c != 0xC3) || i + 1 == utf8.size()) return std::nullopt;
        auto next = static_cast<unsigned char>(utf8[++i]);
        if ((next & 0xC0) != 0x80) return std::nullopt;
        out.push_back(static_cast<char>(((c & 0x1F) << 6) | (next & 0x3F)));
    }
    return out;
}

void finish_reply(PendingReply* p, CommandAnswer answer) {
    if (p->generation == p->impl->generation.load()) {
        JSCValue* result = jsc_value_new_object(p->context, nullptr, nullptr);
        if (answer.kind == CommandAnswer::Kind::error) {
            JSCValue* ok = jsc_value_new_boolean(p->context, FALSE);
            GBytes* bytes = g_bytes_new(answer.data.data(), answer.data.size());
            JSCValue* err = jsc_value_new_string_from_bytes(p->context, bytes);
            g_bytes_unref(bytes);
            jsc_value_object_set_property(result, "ok", ok);
            jsc_value_object_set_property(result, "error", err);
            g_object_unref(ok);
            g_object_unref(err);
        } else {
            JSCValue* value = nullptr;
            // The engine reads the text where it lies: a file's megabytes are not copied first.
            auto string_value = [&](std::string&& utf8) {
                auto* held = new std::string(std::move(utf8));
                GBytes* bytes = g_bytes_new_with_free_func(
                    held->data(), held->size(),
                    [](gpointer h) { delete static_cast<std::string*>(h); }, held);
                JSCValue* s = jsc_value_new_string_from_bytes(p->context, bytes);
                g_bytes_unref(bytes);
                return s;
            };
            if (answer.kind == CommandAnswer::Kind::text) {
                value = string_value(std::move(answer.data));
            } else if (answer.kind == CommandAnswer::Kind::bytes) {
                // The bridge turns this back into an ArrayBuffer (see byte_text).
                std::string text = byte_text(answer.data);
                GBytes* bytes = g_bytes_new(text.data(), text.size());
                value = jsc_value_new_string_from_bytes(p->context, bytes);
                g_bytes_unref(bytes);
                JSCValue* bin = jsc_value_new_boolean(p->context, TRUE);
                jsc_value_object_set_property(result, "bin", bin);
                g_object_unref(bin);
            } else {
                value = jsc_value_new_from_json(p->context, answer.data.c_str());
                if (value && !answer.text_member.empty() && jsc_value_is_object(value)) {
                    JSCValue* member = string_value(std::move(answer.text));
                    jsc_value_object_set_property(value, answer.text_member.c_str(), member);
                    g_object_unref(member);
                }
            }
            if (!value) value = jsc_value_new_null(p->context);
            JSCValue* ok = jsc_value_new_boolean(p->context, TRUE);
            jsc_value_object_set_property(result, "ok", ok);
            jsc_value_object_set_property(result, "value", value);
            g_object_unref(ok);
            g_object_unref(value);
        }
        webkit_script_message_reply_return_value(p->reply, result);
        g_object_unref(result);
    }
    webkit_script_message_reply_unref(p->reply);
    g_object_unref(p->context);
    delete p;
}

std::optional<std::string> binary_of(JSCValue* v) {
    if (!v) return std::nullopt;
    if (jsc_value_is_string(v)) {
        GBytes* utf8 = jsc_value_to_string_as_bytes(v);
        gsize n = 0;
        auto* text = static_cast<const char*>(g_bytes_get_data(utf8, &n));
        auto bytes = bytes_of_text(std::string_view(text ? text : "", n));
        g_bytes_unref(utf8);
        return bytes;
    }
    gsize size = 0;
    if (jsc_value_is_array_buffer(v)) {
        auto* data = static_cast<const char*>(jsc_value_array_buffer_get_data(v, &size));
        return std::string(data ? data : "", size);
    }
    if (jsc_value_is_typed_array(v)) {
        auto* data = static_cast<const char*>(jsc_value_typed_array_get_data(v, &size));
        return std::string(data ? data : "", jsc_value_typed_array_get_size(v));
    }
    return std::nullopt;
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* message,
                           WebKitScriptMessageReply* reply, gpointer data) {
    auto* impl = static_cast<WebHost::Impl*>(data);
    auto refuse = [&](const char* text) {
        webkit_script_message_reply_return_error_message(reply, text);
        return TRUE;
    };
    if (!jsc_value_is_object(message)) return refuse("malformed call");
    PageCall call;
    JSCValue* cmd = jsc_value_object_get_property(message, "cmd");
    if (!jsc_value_is_string(cmd)) {
        g_object_unref(cmd);
        return refuse("malformed call");
    }
    char* name = jsc_value_to_string(cmd);
    call.name = name;
    g_free(name);
    g_object_unref(cmd);

    // Only the top frame of our own page knows the token; the view's address is checked as well.
    // Any other caller has no grant for anything, plugin call or own command alike.
    JSCValue* t = jsc_value_object_get_property(message, "t");
    char* token = jsc_value_is_string(t) ? jsc_value_to_string(t) : nullptr;
    g_object_unref(t);
    bool token_ok = token && impl->token == token;
    g_free(token);
    if (!token_ok || !is_app_page(webkit_web_view_get_uri(WEBKIT_WEB_VIEW(impl->view))))
        return refuse(("Command " + call.name + " not allowed by ACL").c_str());

    JSCValue* args = jsc_value_object_get_property(message, "args");
    if (jsc_value_is_object(args) && !jsc_value_is_array(args)) {
        // The bridge moves a binary "data" argument out to "bin" (see byte_text).
        JSCValue* bin = jsc_value_object_get_property(message, "bin");
        if (!jsc_value_is_string(bin)) {
            g_object_unref(bin);
            // Only a real buffer counts as bytes here: a text "data" stays a text argument.
            bin = jsc_value_object_get_property(args, "data");
            if (jsc_value_is_string(bin)) {
                g_object_unref(bin);
                bin = nullptr;
            }
        }
        call.binary = binary_of(bin);
        if (bin) g_object_unref(bin);
        JSCValue* raw = jsc_value_object_get_property(message, "raw");
        call.raw_bytes = call.binary && jsc_value_is_boolean(raw) && jsc_value_to_boolean(raw);
        g_object_unref(raw);
        char* json = jsc_value_to_json(args, 0);
        call.args = json ? nlohmann::json::parse(json, nullptr, false) : nlohmann::json::object();
        g_free(json);
        if (call.args.is_discarded()) call.args = nlohmann::json::object();
        if (call.binary) call.args.erase("data");
        // The bridge moves a text "contents" argument out to "text": a file's text arrives as
        // the engine's own UTF-8, not escaped into the arguments' JSON and parsed back.
        JSCValue* text = jsc_value_object_get_property(message, "text");
        if (jsc_value_is_string(text)) {
            GBytes* utf8 = jsc_value_to_string_as_bytes(text);
            gsize n = 0;
            auto* chars = static_cast<const char*>(g_bytes_get_data(utf8, &n));
            call.args["contents"] = std::string(chars ? chars : "", n);
            g_bytes_unref(utf8);
        }
        g_object_unref(text);
    } else {
        call.args = nlohmann::json::object();
    }
    g_object_unref(args);

    auto* pending = new PendingReply{impl, webkit_script_message_reply_ref(reply),
                                     JSC_CONTEXT(g_object_ref(jsc_value_get_context(message))),
                                     impl->generation.load()};
    auto answered = std::make_shared<std::atomic<bool>>(false);
    call.reply = [pending, answered, impl](CommandAnswer answer) {
        if (answered->exchange(true)) return;
        if (std::this_thread::get_id() == impl->main_thread) {
            finish_reply(pending, std::move(answer));
        } else {
            impl->owner->post_to_main(
                [pending, a = std::move(answer)]() mutable { finish_reply(pending, std::move(a)); });
        }
    };
    if (impl->call_handler) impl->call_handler(std::move(call));
    else call.reply(CommandAnswer::error("no handler"));
    return TRUE;
}

// ---- editing in text fields ----------------------------------------------------------------

// The page keeps the history of its fields (window.__KELBO_FIELD_EDIT__); a page without it
// gets the web view's own.
struct EditRequest {
    WebHost::Impl* impl;
    bool undo;
};

void on_edit_answered(GObject* view, GAsyncResult* result, gpointer data) {
    std::unique_ptr<EditRequest> request(static_cast<EditRequest*>(data));
    GError* error = nullptr;
    JSCValue* value =
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
    bool handled = value && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
    if (value)
        g_object_unref(value);
    if (error)
        g_error_free(error);
    if (!handled)
        webkit_web_view_execute_editing_command(WEBKIT_WEB_VIEW(view),
                                                request->undo ? WEBKIT_EDITING_COMMAND_UNDO
                                                              : WEBKIT_EDITING_COMMAND_REDO);
}

void run_edit(WebHost::Impl* impl, bool undo) {
    if (!impl->view)
        return;
    const char* script =
        undo ? "window.__KELBO_FIELD_EDIT__ ? window.__KELBO_FIELD_EDIT__.run('undo') : false"
             : "window.__KELBO_FIELD_EDIT__ ? window.__KELBO_FIELD_EDIT__.run('redo') : false";
    webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(impl->view), script, -1, nullptr, nullptr,
                                        nullptr, on_edit_answered, new EditRequest{impl, undo});
}

void on_edit_state(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* impl = static_cast<WebHost::Impl*>(data);
    impl->edit_state.reset();
    if (!impl->view || !is_app_page(webkit_web_view_get_uri(WEBKIT_WEB_VIEW(impl->view))))
        return;
    JSCValue* v = webkit_javascript_result_get_js_value(result);
    if (!v || !jsc_value_is_object(v))
        return;
    auto flag = [&](const char* name) {
        JSCValue* member = jsc_value_object_get_property(v, name);
        bool on = jsc_value_is_boolean(member) && jsc_value_to_boolean(member);
        g_object_unref(member);
        return on;
    };
    impl->edit_state = std::pair{flag("undo"), flag("redo")};
}

WebKitContextMenuItem* edit_item(WebHost::Impl* impl, bool undo, bool enabled) {
    GSimpleAction* action = g_simple_action_new(undo ? "kelbo-undo" : "kelbo-redo", nullptr);
    g_signal_connect(action, "activate",
                     G_CALLBACK(+[](GSimpleAction* a, GVariant*, gpointer data) {
                         run_edit(static_cast<WebHost::Impl*>(data),
                                  std::string_view(g_action_get_name(G_ACTION(a))) == "kelbo-undo");
                     }),
                     impl);
    g_simple_action_set_enabled(action, enabled);
    WebKitContextMenuItem* item = webkit_context_menu_item_new_from_gaction(
        G_ACTION(action), undo ? kUndoText : kRedoText, nullptr);
    g_object_unref(action);
    return item;
}

// The web view's menu of a text field, in the page's language and with undo and redo, which it
// lacks; the page lets no other menu through (it refuses the event elsewhere).
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                         WebKitHitTestResult* hit, gpointer data) {
    auto* impl = static_cast<WebHost::Impl*>(data);
    auto state = impl->edit_state.value_or(std::pair{true, true});
    impl->edit_state.reset();
    if (!webkit_hit_test_result_context_is_editable(hit))
        return FALSE;
    struct Stock {
        WebKitContextMenuAction action;
        const char* label;
        bool present = false, enabled = false;
    };
    Stock stock[] = {{WEBKIT_CONTEXT_MENU_ACTION_CUT, kCutText},
                     {WEBKIT_CONTEXT_MENU_ACTION_COPY, kCopyText},
                     {WEBKIT_CONTEXT_MENU_ACTION_PASTE, kPasteText},
                     {WEBKIT_CONTEXT_MENU_ACTION_DELETE, kDeleteText},
                     {WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, kSelectAllText}};
    std::vector<WebKitContextMenuItem*> guesses; // spelling suggestions stay on top
    for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
        WebKitContextMenuAction action = webkit_context_menu_item_get_stock_action(item);
        if (action == WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS)
            guesses.push_back(WEBKIT_CONTEXT_MENU_ITEM(g_object_ref(item)));
        for (Stock& st : stock) {
            if (st.action != action)
                continue;
            GAction* ga = webkit_context_menu_item_get_gaction(item);
            st.present = true;
            st.enabled = !ga || g_action_get_enabled(ga);
        }
    }
    webkit_context_menu_remove_all(menu);
    for (WebKitContextMenuItem* g : guesses) {
        webkit_context_menu_append(menu, g);
        g_object_unref(g);
    }
    if (!guesses.empty())
        webkit_context_menu_append(menu, webkit_context_menu_item_new_separator());
    webkit_context_menu_append(menu, edit_item(impl, true, state.first));
    webkit_context_menu_append(menu, edit_item(impl, false, state.second));
    webkit_context_menu_append(menu, webkit_context_menu_item_new_separator());
    for (const Stock& st : stock) {
        if (st.action == WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL)
            webkit_context_menu_append(menu, webkit_context_menu_item_new_separator());
        WebKitContextMenuItem* item =
            webkit_context_menu_item_new_from_stock_action_with_label(st.action, st.label);
        GAction* ga = webkit_context_menu_item_get_gaction(item);
        if (st.present && ga && G_IS_SIMPLE_ACTION(ga))
            g_simple_action_set_enabled(G_SIMPLE_ACTION(ga), st.enabled);
        webkit_context_menu_append(menu, item);
    }
    return FALSE;
}

// ---- schemes -----------------------------------------------------------------------------------

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* entry = static_cast<SchemeEntry*>(data);
    SchemeRequest req;
    req.uri = webkit_uri_scheme_request_get_uri(request);
    const char* path = webkit_uri_scheme_request_get_path(request);
    req.path = path && *path ? path : "/";
    if (SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request))
        if (const char* range = soup_message_headers_get_one(h, "Range")) req.range = range;

    SchemeReply reply = entry->handler(req);
    GInputStream* stream = nullptr;
    gint64 length = 0;
    if (reply.file.get() >= 0) {
        // WebKit reads the stream asynchronously; for a regular file GIO does those reads on
        // its worker threads.
        stream = g_unix_input_stream_new(reply.file.release(), TRUE);
        length = static_cast<gint64>(reply.file_length);
    } else {
        auto* holder = new std::shared_ptr<const std::string>(
            reply.body ? reply.body : std::make_shared<const std::string>());
        GBytes* bytes = g_bytes_new_with_free_func(
            (*holder)->data(), (*holder)->size(),
            [](gpointer h) { delete static_cast<std::shared_ptr<const std::string>*>(h); }, holder);
        stream = g_memory_input_stream_new_from_bytes(bytes);
        length = static_cast<gint64>(g_bytes_get_size(bytes));
        g_bytes_unref(bytes);
    }
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
    webkit_uri_scheme_response_set_status(response, reply.status, nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", reply.mime.c_str());
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    for (auto& [k, v] : reply.extra_headers) soup_message_headers_append(headers, k.c_str(), v.c_str());
    webkit_uri_scheme_response_set_content_type(response, reply.mime.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

// ---- navigation ----------------------------------------------------------------------------

void open_externally(const char* uri) {
    if (!uri) return;
    std::string_view u(uri);
    if (u.rfind("http://", 0) != 0 && u.rfind("https://", 0) != 0) return;
    g_app_info_launch_default_for_uri(uri, nullptr, nullptr);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(request);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        // The page never opens windows of its own; a link meant for a new window is a web
        // address for the system browser.
        open_externally(uri);
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (webkit_navigation_action_get_frame_name(action) != nullptr) return FALSE;  // subframes
    if (is_app_page(uri) || (uri && std::string_view(uri) == "about:blank")) return FALSE;
    open_externally(uri);
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* impl = static_cast<WebHost::Impl*>(data);
    if (event == WEBKIT_LOAD_COMMITTED) {
        impl->generation.fetch_add(1);
        impl->listened.clear();
        // The committed document has had its document-start scripts: the note is for it alone.
        if (impl->restored_note) {
            webkit_user_content_manager_remove_script(impl->content, impl->restored_note);
            webkit_user_script_unref(impl->restored_note);
            impl->restored_note = nullptr;
        }
    }
    // What the start left free in the shell's heap (the page's scripts decompressed for the web
    // view, set-up buffers) goes back to the system once the page has loaded, instead of staying
    // with the process for the whole session.
    if (event == WEBKIT_LOAD_FINISHED)
        g_idle_add_full(
            G_PRIORITY_LOW, [](gpointer) -> gboolean {
                malloc_trim(0);
                return G_SOURCE_REMOVE;
            },
            nullptr, nullptr);
}

const char* termination_reason(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
        return "crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
        return "exceeded its memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
        return "ended by the program";
    }
    return "ended";
}

// The page again in place of the panel. The page's work is in its autosave and its storage, so
// a new page picks it up as at a start.
void reload_page(WebHost::Impl* impl, const std::string& why) {
    if (!impl->load_failed || !impl->window)
        return;
    std::fprintf(stderr, "kelbo: loading the page again after its web process %s\n", why.c_str());
    gtk_container_remove(GTK_CONTAINER(impl->window), impl->error_panel);
    impl->error_panel = nullptr;
    gtk_container_add(GTK_CONTAINER(impl->window), impl->view);
    g_object_unref(impl->view);
    gtk_window_set_decorated(GTK_WINDOW(impl->window), impl->decorated);
    gtk_style_context_add_class(gtk_widget_get_style_context(impl->window), kPageWindowClass);
    gtk_widget_show(impl->view);
    gtk_widget_grab_focus(impl->view);
    impl->load_failed = false;
    if (!impl->restored_note) {
        const char* allow[] = {"kelbo://localhost/*", nullptr};
        impl->restored_note = webkit_user_script_new(
            page_restored_script(why).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
        webkit_user_content_manager_add_script(impl->content, impl->restored_note);
    }
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(impl->view), impl->options.window.url.c_str());
}

struct ReloadRequest {
    WebHost::Impl* impl;
    std::string why;
};

// With `reload_why`, the panel also offers to load the page again: after the web process ended
// the page itself is sound and a new process shows it.
void show_error_panel(WebHost::Impl* impl, const std::string& reason,
                      std::optional<std::string> reload_why = std::nullopt) {
    if (impl->load_failed) return;
    impl->load_failed = true;
    // Undecorated windows rely on the page for their close button; without a page the shell
    // gives the window back its frame and a plain panel with a close button.
    gtk_window_set_decorated(GTK_WINDOW(impl->window), TRUE);
    // the panel is the system theme's: its text is drawn for the theme's background
    gtk_style_context_remove_class(gtk_widget_get_style_context(impl->window), kPageWindowClass);
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 16);
    gtk_widget_set_halign(box, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(box, GTK_ALIGN_CENTER);
    std::string text = std::string(kLoadFailedText) + "：" + reason;
    GtkWidget* label = gtk_label_new(text.c_str());
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
    gtk_widget_set_halign(buttons, GTK_ALIGN_CENTER);
    GtkWidget* reload = nullptr;
    if (reload_why) {
        reload = gtk_button_new_with_label(kReloadText);
        // Freed with the button; the reload itself waits for the click to be over, since it
        // takes the panel, and the button with it, out of the window.
        auto* request = new ReloadRequest{impl, *reload_why};
        g_signal_connect_data(
            reload, "clicked", G_CALLBACK(+[](GtkButton*, gpointer data) {
                auto* r = static_cast<ReloadRequest*>(data);
                r->impl->owner->post_to_main(
                    [impl = r->impl, why = r->why] { reload_page(impl, why); });
            }),
            request, [](gpointer data, GClosure*) { delete static_cast<ReloadRequest*>(data); },
            GConnectFlags{});
        gtk_box_pack_start(GTK_BOX(buttons), reload, FALSE, FALSE, 0);
    }
    GtkWidget* close = gtk_button_new_with_label(kCloseText);
    g_signal_connect_swapped(close, "clicked", G_CALLBACK(gtk_widget_destroy), impl->window);
    gtk_box_pack_start(GTK_BOX(buttons), close, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), label, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), buttons, FALSE, FALSE, 0);
    g_object_ref(impl->view);
    gtk_container_remove(GTK_CONTAINER(impl->window), impl->view);
    gtk_container_add(GTK_CONTAINER(impl->window), box);
    impl->error_panel = box;
    gtk_widget_show_all(box);
    // The likelier wish first: Enter loads the page again.
    if (reload)
        gtk_widget_grab_focus(reload);
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
    if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
        g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))
        return FALSE;
    auto* impl = static_cast<WebHost::Impl*>(data);
    std::fprintf(stderr, "kelbo: page load failed for %s: %s\n", uri ? uri : "?", error->message);
    show_error_panel(impl, error->message);
    return TRUE;
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                               gpointer data) {
    auto* impl = static_cast<WebHost::Impl*>(data);
    const char* why = termination_reason(reason);
    std::fprintf(stderr, "kelbo: the page's web process %s\n", why);
    if (!impl->window)
        return;
    show_error_panel(impl, kProcessEndedText, std::string(why));
}

// ---- window ----------------------------------------------------------------------------------

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* impl = static_cast<WebHost::Impl*>(data);
    if (!impl->load_failed && impl->listened.count("kelbo://close-requested")) {
        impl->owner->emit("kelbo://close-requested", nullptr);
        return TRUE;  // the page decides: hide to the tray, or destroy
    }
    return FALSE;
}

gboolean on_configure(GtkWidget* w, GdkEventConfigure*, gpointer data) {
    auto* impl = static_cast<WebHost::Impl*>(data);
    int x, y, width, height;
    gtk_window_get_position(GTK_WINDOW(w), &x, &y);
    gtk_window_get_size(GTK_WINDOW(w), &width, &height);
    if (width != impl->last_width || height != impl->last_height) {
        impl->last_width = width;
        impl->last_height = height;
        if (impl->listened.count("kelbo://resized")) impl->owner->emit("kelbo://resized", nullptr);
    }
    // What happens to a hidden window (the window manager letting go of it) is not what the
    // user saw: the saved state stays the one from before it was hidden.
    if (!gtk_widget_get_visible(w)) return FALSE;
    if (!impl->maximized && !impl->fullscreen) {
        impl->placement.width = width;
        impl->placement.height = height;
        impl->placement.x = x;
        impl->placement.y = y;
        impl->placement.has_position = true;
    }
    return FALSE;
}

gboolean on_window_state(GtkWidget* w, GdkEventWindowState* event, gpointer data) {
    auto* impl = static_cast<WebHost::Impl*>(data);
    // A hidden (withdrawn) window loses its maximized and fullscreen states at the window
    // manager: keep those from while it was shown (see on_configure).
    if (!gtk_widget_get_visible(w) || (event->new_window_state & GDK_WINDOW_STATE_WITHDRAWN))
        return FALSE;
    impl->maximized = event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED;
    impl->fullscreen = event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN;
    return FALSE;
}

void on_destroy(GtkWidget*, gpointer data) {
    auto* impl = static_cast<WebHost::Impl*>(data);
    impl->save_window_state();
    impl->window = nullptr;
    gtk_main_quit();
}

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
    return WEBKIT_WEB_VIEW(static_cast<WebHost::Impl*>(data)->view);
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    const HostOptions& o = static_cast<WebHost::Impl*>(data)->options;
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, o.app_name.c_str());
    webkit_application_info_set_version(info, o.app_version[0], o.app_version[1], o.app_version[2]);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), data);
}

GdkWindowEdge to_gdk_edge(ResizeEdge e) {
    switch (e) {
    case ResizeEdge::north: return GDK_WINDOW_EDGE_NORTH;
    case ResizeEdge::south: return GDK_WINDOW_EDGE_SOUTH;
    case ResizeEdge::east: return GDK_WINDOW_EDGE_EAST;
    case ResizeEdge::west: return GDK_WINDOW_EDGE_WEST;
    case ResizeEdge::north_east: return GDK_WINDOW_EDGE_NORTH_EAST;
    case ResizeEdge::north_west: return GDK_WINDOW_EDGE_NORTH_WEST;
    case ResizeEdge::south_east: return GDK_WINDOW_EDGE_SOUTH_EAST;
    case ResizeEdge::south_west: return GDK_WINDOW_EDGE_SOUTH_WEST;
    }
    return GDK_WINDOW_EDGE_SOUTH_EAST;
}

bool pointer_position(int& x, int& y) {
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return false;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    return true;
}

MonitorInfo monitor_info(GdkMonitor* m) {
    MonitorInfo info;
    GdkRectangle g;
    gdk_monitor_get_geometry(m, &g);
    info.x = g.x;
    info.y = g.y;
    info.width = g.width;
    info.height = g.height;
    info.scale = gdk_monitor_get_scale_factor(m);
    if (const char* model = gdk_monitor_get_model(m)) info.name = model;
    return info;
}

} // namespace

WebHost::WebHost(HostOptions options) : impl_(std::make_unique<Impl>()) {
    impl_->options = std::move(options);
    impl_->owner = this;
    impl_->main_thread = std::this_thread::get_id();
}

WebHost::~WebHost() = default;

void WebHost::register_scheme(const std::string& scheme, SchemeHandler handler) {
    // Registered with the web context in run(), once it exists.
    impl_->schemes.push_back(std::make_unique<SchemeEntry>(SchemeEntry{impl_.get(), std::move(handler)}));
    scheme_names_.push_back(scheme);
}

void WebHost::set_call_handler(CallHandler handler) { impl_->call_handler = std::move(handler); }

int WebHost::run(const std::function<void(WebHost&)>& setup) {
    Impl& d = *impl_;
    d.main_thread = std::this_thread::get_id();
    const WindowConfig& wc = d.options.window;

    // The web view's processes make its storage and cache (local storage, IndexedDB, the HTTP
    // cache) as they like, under the umask they start with: they start under a private one,
    // whatever the user's, which comes back for the rest of the program once they run.
    const mode_t user_umask = ::umask(077);
    WebKitWebsiteDataManager* data_manager = webkit_website_data_manager_new(
        "base-data-directory", d.options.data_dir.c_str(), "base-cache-directory",
        d.options.cache_dir.c_str(), nullptr);
    d.context = webkit_web_context_new_with_website_data_manager(data_manager);
    g_object_unref(data_manager);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(d.context);
    for (size_t i = 0; i < d.schemes.size(); ++i) {
        const char* name = scheme_names_[i].c_str();
        webkit_web_context_register_uri_scheme(d.context, name, on_scheme_request, d.schemes[i].get(), nullptr);
        webkit_security_manager_register_uri_scheme_as_secure(security, name);
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name);
    }
    if (d.options.automation) {
        webkit_web_context_set_automation_allowed(d.context, TRUE);
        g_signal_connect(d.context, "automation-started", G_CALLBACK(on_automation_started), &d);
    }

    d.content = webkit_user_content_manager_new();
    const char* allow[] = {"kelbo://localhost/*", nullptr};
    std::string script = bridge_script(d.token, d.options.media_base);
    WebKitUserScript* user_script = webkit_user_script_new(
        script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
        allow, nullptr);
    webkit_user_content_manager_add_script(d.content, user_script);
    webkit_user_script_unref(user_script);
    g_signal_connect(d.content, "script-message-with-reply-received::kelbo",
                     G_CALLBACK(on_script_message), &d);
    webkit_user_content_manager_register_script_message_handler_with_reply(d.content, kHandlerName, nullptr);
    g_signal_connect(d.content,
                     (std::string("script-message-received::") + kEditStateHandler).c_str(),
                     G_CALLBACK(on_edit_state), &d);
    webkit_user_content_manager_register_script_message_handler(d.content, kEditStateHandler);

    // Software GL (this machine's Xvfb, a virtual machine without a GPU) draws a composited page
    // more slowly than WebKit paints it, and hung it now and then; a GPU moves painted layers.
    const char* forced = std::getenv(kCompositingVariable);
    CompositingChoice compositing =
        choose_compositing(forced_compositing(forced) ? std::string() : display_gl_renderer(), forced);
    std::fprintf(stderr, "web view: %s\n", compositing.reason.c_str());
    if (compositing.composite) {
        // A pan then moves the canvas's painted layer instead of painting the pane again; only
        // while it moves, as a layer kept at rest would stay rasterised at the scale it had. The
        // director's name tags, which the stage's camera moves at every frame over its WebGL
        // canvas (a layer of its own already), each move as a layer rather than being painted
        // again together.
        WebKitUserStyleSheet* sheet = webkit_user_style_sheet_new(
            ".react-flow__pane.dragging .react-flow__viewport { will-change: transform; }\n"
            ".director-labels > .stage-label-anchor { will-change: transform; }",
            WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_STYLE_LEVEL_USER, allow, nullptr);
        webkit_user_content_manager_add_style_sheet(d.content, sheet);
        webkit_user_style_sheet_unref(sheet);
    }

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
    // This WebKitGTK takes ON_DEMAND as ALWAYS: the two policies in effect are these.
    webkit_settings_set_hardware_acceleration_policy(
        settings, compositing.composite ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS
                                        : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

    d.view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", d.context,
                                     "user-content-manager", d.content, "settings", settings,
                                     "is-controlled-by-automation", d.options.automation ? TRUE : FALSE,
                                     nullptr));
    g_object_unref(settings);
    g_signal_connect(d.view, "decide-policy", G_CALLBACK(on_decide_policy), &d);
    g_signal_connect(d.view, "load-changed", G_CALLBACK(on_load_changed), &d);
    g_signal_connect(d.view, "load-failed", G_CALLBACK(on_load_failed), &d);
    g_signal_connect(d.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &d);
    g_signal_connect(d.view, "context-menu", G_CALLBACK(on_context_menu), &d);
    // No white frame before the page's first paint: the view and the window behind it are
    // already the page's colour.
    GdkRGBA background;
    bool has_background = gdk_rgba_parse(&background, wc.background.c_str());
    if (has_background)
        webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(d.view), &background);

    d.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(d.window), wc.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(d.window), wc.width, wc.height);
    GdkGeometry hints{};
    hints.min_width = wc.min_width;
    hints.min_height = wc.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(d.window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    d.decorated = wc.decorations;
    gtk_window_set_decorated(GTK_WINDOW(d.window), wc.decorations);
    if (wc.center) gtk_window_set_position(GTK_WINDOW(d.window), GTK_WIN_POS_CENTER);
    if (has_background) {
        GtkCssProvider* css = gtk_css_provider_new();
        gchar* colour = gdk_rgba_to_string(&background);
        std::string rule =
            std::string("window.") + kPageWindowClass + " { background-color: " + colour + "; }";
        g_free(colour);
        if (gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr)) {
            gtk_style_context_add_provider(gtk_widget_get_style_context(d.window),
                                           GTK_STYLE_PROVIDER(css),
                                           GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
            gtk_style_context_add_class(gtk_widget_get_style_context(d.window), kPageWindowClass);
        }
        g_object_unref(css);
    }
    if (!d.options.icon_png.empty()) {
        GInputStream* in = g_memory_input_stream_new_from_data(d.options.icon_png.data(),
                                                               d.options.icon_png.size(), nullptr);
        if (GdkPixbuf* icon = gdk_pixbuf_new_from_stream(in, nullptr, nullptr)) {
            gtk_window_set_icon(GTK_WINDOW(d.window), icon);
            g_object_unref(icon);
        }
        g_object_unref(in);
    }
    gtk_container_add(GTK_CONTAINER(d.window), d.view);
    g_signal_connect(d.window, "delete-event", G_CALLBACK(on_delete), &d);
    g_signal_connect(d.window, "configure-event", G_CALLBACK(on_configure), &d);
    g_signal_connect(d.window, "window-state-event", G_CALLBACK(on_window_state), &d);
    g_signal_connect(d.window, "destroy", G_CALLBACK(on_destroy), &d);

    if (!d.options.window_state_file.empty()) {
        if (auto saved = read_window_state(d.options.window_state_file)) {
            gtk_window_set_default_size(GTK_WINDOW(d.window), std::max(saved->width, wc.min_width),
                                        std::max(saved->height, wc.min_height));
            if (saved->has_position) {
                gtk_window_set_position(GTK_WINDOW(d.window), GTK_WIN_POS_NONE);
                gtk_window_move(GTK_WINDOW(d.window), saved->x, saved->y);
            }
            d.placement = *saved;
            if (saved->decorations && *saved->decorations != d.decorated) {
                d.decorated = *saved->decorations;
                gtk_window_set_decorated(GTK_WINDOW(d.window), d.decorated);
            }
            if (saved->maximized) gtk_window_maximize(GTK_WINDOW(d.window));
            if (saved->fullscreen) gtk_window_fullscreen(GTK_WINDOW(d.window));
        }
    }

    if (setup) setup(*this);

    gtk_widget_show_all(d.window);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(d.view), wc.url.c_str());
    ::umask(user_umask);
    gtk_main();
    return d.exit_code.load();
}

void WebHost::post_to_main(std::function<void()> fn) {
    auto* boxed = new std::function<void()>(std::move(fn));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer p) -> gboolean {
            (*static_cast<std::function<void()>*>(p))();
            return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

void WebHost::request_exit(int code) {
    impl_->exit_code.store(code);
    post_to_main([this] {
        if (impl_->window) gtk_widget_destroy(impl_->window);
        else gtk_main_quit();
    });
}

void WebHost::emit(const std::string& event, const nlohmann::json& payload) {
    if (!impl_->view) return;
    // Payloads carry system texts (paths, error texts) that need not be UTF-8: bad bytes become
    // U+FFFD rather than an exception out of the event.
    constexpr auto replace = nlohmann::json::error_handler_t::replace;
    std::string script = "window.__KELBO_IPC_DISPATCH__ && window.__KELBO_IPC_DISPATCH__(" +
                         nlohmann::json(event).dump(-1, ' ', false, replace) + "," +
                         payload.dump(-1, ' ', false, replace) + ")";
    webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(impl_->view), script.c_str(), -1, nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
}

void WebHost::listen_event(const std::string& event) { impl_->listened.insert(event); }
void WebHost::unlisten_event(const std::string& event) { impl_->listened.erase(event); }
bool WebHost::page_listens(const std::string& event) const { return impl_->listened.count(event) > 0; }

#define KELBO_WIN GTK_WINDOW(impl_->window)
void WebHost::minimize() { if (impl_->window) gtk_window_iconify(KELBO_WIN); }
void WebHost::maximize() { if (impl_->window) gtk_window_maximize(KELBO_WIN); }
void WebHost::unmaximize() { if (impl_->window) gtk_window_unmaximize(KELBO_WIN); }
void WebHost::toggle_maximize() { is_maximized() ? unmaximize() : maximize(); }
bool WebHost::is_maximized() const { return impl_->window && gtk_window_is_maximized(KELBO_WIN); }
bool WebHost::is_visible() const { return impl_->window && gtk_widget_get_visible(impl_->window); }
void WebHost::show() { if (impl_->window) { gtk_widget_show(impl_->window); gtk_window_deiconify(KELBO_WIN); } }
void WebHost::hide() { if (impl_->window) gtk_widget_hide(impl_->window); }
void WebHost::set_focus() { if (impl_->window) gtk_window_present(KELBO_WIN); }
void WebHost::center() {
    if (!impl_->window) return;
    GdkMonitor* m = nullptr;
    GdkDisplay* display = gdk_display_get_default();
    if (display) m = gdk_display_get_primary_monitor(display);
    if (!m) {
        gtk_window_set_position(KELBO_WIN, GTK_WIN_POS_CENTER);
        return;
    }
    GdkRectangle area;
    gdk_monitor_get_workarea(m, &area);
    int w = 0, h = 0;
    gtk_window_get_size(KELBO_WIN, &w, &h);
    gtk_window_move(KELBO_WIN, area.x + (area.width - w) / 2, area.y + (area.height - h) / 2);
}
void WebHost::set_size(double w, double h) {
    if (!impl_->window) return;
    gtk_window_resize(KELBO_WIN, static_cast<int>(w + 0.5), static_cast<int>(h + 0.5));
    impl_->placement.width = static_cast<int>(w + 0.5);
    impl_->placement.height = static_cast<int>(h + 0.5);
}
void WebHost::set_fullscreen(bool on) {
    if (!impl_->window) return;
    on ? gtk_window_fullscreen(KELBO_WIN) : gtk_window_unfullscreen(KELBO_WIN);
}
void WebHost::request_close() {
    if (!impl_->window) return;
    if (!on_delete(impl_->window, nullptr, impl_.get())) gtk_widget_destroy(impl_->window);
}
void WebHost::destroy() { if (impl_->window) gtk_widget_destroy(impl_->window); }
void WebHost::start_dragging() {
    int x = 0, y = 0;
    if (impl_->window && pointer_position(x, y)) gtk_window_begin_move_drag(KELBO_WIN, 1, x, y, GDK_CURRENT_TIME);
}
void WebHost::start_resize_dragging(ResizeEdge edge) {
    int x = 0, y = 0;
    if (impl_->window && pointer_position(x, y))
        gtk_window_begin_resize_drag(KELBO_WIN, to_gdk_edge(edge), 1, x, y, GDK_CURRENT_TIME);
}
#undef KELBO_WIN

std::vector<MonitorInfo> WebHost::monitors() const {
    std::vector<MonitorInfo> out;
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return out;
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
        if (GdkMonitor* m = gdk_display_get_monitor(display, i)) out.push_back(monitor_info(m));
    return out;
}

WindowFacts WebHost::window_facts() const {
    WindowFacts f;
    if (!impl_->window) return f;
    GtkWindow* window = GTK_WINDOW(impl_->window);
    if (const char* title = gtk_window_get_title(window)) f.title = title;
    gtk_window_get_size(window, &f.inner_width, &f.inner_height);
    f.outer_width = f.inner_width;
    f.outer_height = f.inner_height;
    f.scale = gtk_widget_get_scale_factor(impl_->window);
    f.focused = gtk_window_is_active(window);
    f.decorated = gtk_window_get_decorated(window);
    f.resizable = gtk_window_get_resizable(window);
    if (GdkWindow* gdk = gtk_widget_get_window(impl_->window)) {
        gdk_window_get_origin(gdk, &f.inner_x, &f.inner_y);
        GdkRectangle frame;
        gdk_window_get_frame_extents(gdk, &frame);
        f.outer_x = frame.x;
        f.outer_y = frame.y;
        f.outer_width = frame.width;
        f.outer_height = frame.height;
        GdkWindowState state = gdk_window_get_state(gdk);
        f.fullscreen = state & GDK_WINDOW_STATE_FULLSCREEN;
        f.minimized = state & GDK_WINDOW_STATE_ICONIFIED;
        if (GdkMonitor* m = gdk_display_get_monitor_at_window(gdk_window_get_display(gdk), gdk))
            f.monitor = monitor_info(m);
    }
    // The window follows the system theme: a dark preference or a dark GTK theme.
    if (GtkSettings* settings = gtk_settings_get_default()) {
        gboolean prefer_dark = FALSE;
        gchar* theme = nullptr;
        g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name",
                     &theme, nullptr);
        gchar* folded = theme ? g_ascii_strdown(theme, -1) : nullptr;
        f.dark_theme = prefer_dark || (folded && std::string_view(folded).ends_with("-dark"));
        g_free(folded);
        g_free(theme);
    }
    return f;
}

std::string WebHost::engine_version() {
    return std::to_string(webkit_get_major_version()) + "." +
           std::to_string(webkit_get_minor_version()) + "." +
           std::to_string(webkit_get_micro_version());
}

std::optional<MonitorInfo> WebHost::primary_monitor() const {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* m = display ? gdk_display_get_primary_monitor(display) : nullptr;
    if (!m) return std::nullopt;
    return monitor_info(m);
}

void WebHost::run_file_dialog(const FileDialog& dialog,
                              std::function<void(std::vector<std::string>)> done) {
    GtkFileChooserAction action = dialog.save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                  : dialog.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                     : GTK_FILE_CHOOSER_ACTION_OPEN;
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        dialog.title.empty() ? nullptr : dialog.title.c_str(),
        impl_->window ? GTK_WINDOW(impl_->window) : nullptr, action, nullptr, nullptr);
    GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser);
    gtk_file_chooser_set_select_multiple(fc, dialog.multiple && !dialog.save);
    if (dialog.save) gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
    if (!dialog.default_path.empty()) {
        std::filesystem::path p(dialog.default_path);
        std::error_code ec;
        if (std::filesystem::is_directory(p, ec)) gtk_file_chooser_set_current_folder(fc, p.c_str());
        else {
            if (p.has_parent_path()) gtk_file_chooser_set_current_folder(fc, p.parent_path().c_str());
            if (dialog.save) gtk_file_chooser_set_current_name(fc, p.filename().c_str());
        }
    }
    for (auto& [name, exts] : dialog.filters) {
        GtkFileFilter* f = gtk_file_filter_new();
        gtk_file_filter_set_name(f, name.c_str());
        for (auto& e : exts) gtk_file_filter_add_pattern(f, ("*." + e).c_str());
        gtk_file_chooser_add_filter(fc, f);
    }
    auto* cb = new std::function<void(std::vector<std::string>)>(std::move(done));
    g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* native, gint response, gpointer data) {
                         auto* fn = static_cast<std::function<void(std::vector<std::string>)>*>(data);
                         std::vector<std::string> paths;
                         if (response == GTK_RESPONSE_ACCEPT) {
                             GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(native));
                             for (GSList* it = files; it; it = it->next) {
                                 paths.emplace_back(static_cast<char*>(it->data));
                                 g_free(it->data);
                             }
                             g_slist_free(files);
                         }
                         (*fn)(std::move(paths));
                         delete fn;
                         g_object_unref(native);
                     }),
                     cb);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

unsigned long WebHost::native_window_id() const {
    if (!impl_->window) return 0;
    GdkWindow* w = gtk_widget_get_window(impl_->window);
    if (!w || !GDK_IS_X11_WINDOW(w)) return 0;
    return GDK_WINDOW_XID(w);
}

} // namespace kelbo::host
