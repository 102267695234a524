#pragma once
// The window and web view of the program on GTK 3 + WebKitGTK: one undecorated main window, the
// page's own URL schemes, the page bridge, app events and the window operations the page calls.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/command_answer.h"
#include "common/unique_fd.h"

namespace kelbo::host {

struct WindowConfig {
    std::string label = "main";
    std::string title = "Kelbo";
    std::string url = "kelbo://localhost/index.html";
    int width = 1280, height = 800;
    int min_width = 1024, min_height = 640;
    bool center = true;
    bool decorations = false;
    // The page's own background: the window and the web view show it until the page paints.
    std::string background = "#0f1115";
};

struct HostOptions {
    WindowConfig window;
    std::filesystem::path data_dir;   // web view storage (local storage, IndexedDB)
    std::filesystem::path cache_dir;
    std::string icon_png;             // default window icon, PNG bytes; empty for none
    std::filesystem::path window_state_file;  // saved placement, restored when present
    std::string media_base;           // address prefix of local media for audio/video elements
    bool automation = false;          // let WebKit's WebDriver drive the main view
    std::string app_name = "Kelbo";   // what the automation session is told
    unsigned app_version[3] = {0, 0, 0};
};

// A scheme answer: status, content type, body; "Cache-Control: no-store" is always added.
struct SchemeReply {
    int status = 200;
    std::string mime;
    std::shared_ptr<const std::string> body;
    // Byte-range answers of the media scheme.
    std::vector<std::pair<std::string, std::string>> extra_headers;
    // When open, the body is this file from its current offset, `file_length` bytes long, and
    // `body` is not used: the web view reads it in pieces off the window's thread, so a large
    // file neither holds the window up nor has to fit in memory.
    Fd file{};
    std::uint64_t file_length = 0;
};
struct SchemeRequest {
    std::string uri;
    std::string path;
    std::string range;  // the Range header, if any
};
using SchemeHandler = std::function<SchemeReply(const SchemeRequest&)>;

// One call of the page. `reply` answers it exactly once, from any thread; an answer for a page
// that has since been reloaded or closed is dropped.
struct PageCall {
    std::string name;
    nlohmann::json args;                 // the arguments object (binary values left out)
    std::optional<std::string> binary;   // the "data" argument when it was an ArrayBuffer/view
    bool raw_bytes = false;              // the whole payload was bytes (then held in `binary`)
    std::function<void(CommandAnswer)> reply;
};
using CallHandler = std::function<void(PageCall)>;

struct MonitorInfo {
    std::string name;
    int x = 0, y = 0, width = 0, height = 0;  // logical
    double scale = 1.0;
};

// What the page may ask about the window, in logical pixels (GDK's units).
struct WindowFacts {
    std::string title;
    int inner_x = 0, inner_y = 0, inner_width = 0, inner_height = 0;  // the client area
    int outer_x = 0, outer_y = 0, outer_width = 0, outer_height = 0;  // with the system frame
    int scale = 1;
    bool fullscreen = false, minimized = false, focused = false, decorated = false,
         resizable = false;
    bool dark_theme = false;
    std::optional<MonitorInfo> monitor;  // the one the window is on
};

enum class ResizeEdge { north, south, east, west, north_east, north_west, south_east, south_west };

class WebHost {
  public:
    explicit WebHost(HostOptions options);
    ~WebHost();
    WebHost(const WebHost&) = delete;
    WebHost& operator=(const WebHost&) = delete;

    // Before run(): schemes, the call handler and the once-only setup step.
    void register_scheme(const std::string& scheme, SchemeHandler handler);
    void set_call_handler(CallHandler handler);

    // Creates the window, runs `setup` once after it exists and before the page loads, loads the
    // page and runs the event loop. Answers the loop's exit code.
    int run(const std::function<void(WebHost&)>& setup);

    // Thread-safe.
    void post_to_main(std::function<void()> fn);
    void request_exit(int code);

    // Main thread only.
    void emit(const std::string& event, const nlohmann::json& payload);
    void listen_event(const std::string& event);
    void unlisten_event(const std::string& event);
    bool page_listens(const std::string& event) const;

    void minimize();
    void toggle_maximize();
    void maximize();
    void unmaximize();
    bool is_maximized() const;
    bool is_visible() const;
    void show();
    void hide();
    void set_focus();
    void request_close();   // as the user's close button: goes through the page's close flow
    void destroy();
    void start_dragging();
    void start_resize_dragging(ResizeEdge edge);
    void center();
    void set_size(double logical_width, double logical_height);
    std::vector<MonitorInfo> monitors() const;
    std::optional<MonitorInfo> primary_monitor() const;
    void set_fullscreen(bool on);
    WindowFacts window_facts() const;
    // The version of the web engine, "major.minor.micro".
    static std::string engine_version();

    // Runs the native dialogs; the callback gets the chosen paths (empty when cancelled).
    struct FileDialog {
        bool save = false, directory = false, multiple = false;
        std::string title, default_path;
        std::vector<std::pair<std::string, std::vector<std::string>>> filters;  // name, extensions
    };
    void run_file_dialog(const FileDialog& dialog,
                         std::function<void(std::vector<std::string>)> done);

    // X11 window id of the main window (0 when not realized or not on X11).
    unsigned long native_window_id() const;

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
    std::vector<std::string> scheme_names_;
};

} // namespace kelbo::host
