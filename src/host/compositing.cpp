#include "host/compositing.h"

#include <epoxy/gl.h>
#include <gtk/gtk.h>

namespace kelbo::host {

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Renderer names of rasterisers that draw on the processor.
constexpr std::string_view kSoftwareRenderers[] = {
    "llvmpipe",          "softpipe", "swrast",      "software rasterizer",
    "software renderer", "lavapipe", "gdi generic",
};

enum class Forced { none, on, off, unknown };

Forced read_forced(const char* value) {
    if (!value || !*value)
        return Forced::none;
    std::string v = lower(value);
    for (auto on : {"on", "1", "yes", "true", "always"})
        if (v == on)
            return Forced::on;
    for (auto off : {"off", "0", "no", "false", "never"})
        if (v == off)
            return Forced::off;
    return Forced::unknown;
}

} // namespace

bool forced_compositing(const char* forced) {
    Forced f = read_forced(forced);
    return f == Forced::on || f == Forced::off;
}

CompositingChoice choose_compositing(std::string_view renderer, const char* forced) {
    const std::string variable = kCompositingVariable;
    switch (read_forced(forced)) {
    case Forced::on:
        return {true, "compositing on: " + variable + "=" + forced + " forces it"};
    case Forced::off:
        return {false, "compositing off: " + variable + "=" + forced + " forces it"};
    case Forced::none:
    case Forced::unknown:
        break;
    }
    std::string ignored = read_forced(forced) == Forced::unknown
                              ? " (" + variable + "=" + forced + " is neither on nor off, ignored)"
                              : "";
    if (renderer.empty())
        return {false, "compositing off: the display gives no GL renderer" + ignored};
    const std::string name = lower(renderer);
    for (auto software : kSoftwareRenderers)
        if (name.find(software) != std::string::npos)
            return {false, "compositing off: GL renderer \"" + std::string(renderer) +
                               "\" draws in software" + ignored};
    return {true,
            "compositing on: GL renderer \"" + std::string(renderer) + "\" is hardware" + ignored};
}

std::string display_gl_renderer() {
    GdkScreen* screen = gdk_screen_get_default();
    if (!screen)
        return {};
    GdkWindowAttr attr{};
    attr.width = 1;
    attr.height = 1;
    attr.wclass = GDK_INPUT_OUTPUT;
    attr.window_type = GDK_WINDOW_TOPLEVEL;
    GdkWindow* window = gdk_window_new(gdk_screen_get_root_window(screen), &attr, 0);
    if (!window)
        return {};
    std::string renderer;
    GError* error = nullptr;
    if (GdkGLContext* context = gdk_window_create_gl_context(window, &error)) {
        if (gdk_gl_context_realize(context, &error)) {
            gdk_gl_context_make_current(context);
            if (const auto* text = glGetString(GL_RENDERER))
                renderer = reinterpret_cast<const char*>(text);
            gdk_gl_context_clear_current();
        }
        g_object_unref(context);
    }
    if (error)
        g_error_free(error);
    gdk_window_destroy(window);
    return renderer;
}

} // namespace kelbo::host
