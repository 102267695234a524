#pragma once
// Whether the web view composites its layers on the GPU: chosen once at start from the GL
// renderer the display gives, which an environment variable can override.
#include <string>
#include <string_view>

namespace kelbo::host {

// The variable that overrides the choice: "on" or "off" (also 1/0, yes/no, true/false,
// always/never); any other value is ignored and said so in the reason.
inline constexpr const char* kCompositingVariable = "KELBO_COMPOSITING";

struct CompositingChoice {
    bool composite = false;
    std::string reason; // one line for the log: what was taken and why
};

// True when `forced` (the variable's value, or nullptr) settles the choice without the renderer.
bool forced_compositing(const char* forced);

// Pure: `renderer` is the GL renderer string ("" when no GL context could be made), `forced`
// the override variable's value (nullptr when unset). A software rasteriser (llvmpipe, softpipe,
// swrast and their kind) or none keeps compositing off: drawn in software it is slower than
// WebKit's own painting. A hardware renderer turns it on.
CompositingChoice choose_compositing(std::string_view renderer, const char* forced);

// The GL renderer of the default display, from a throw-away GL context on an unmapped window;
// "" when the display gives none. Needs GTK initialised.
std::string display_gl_renderer();

} // namespace kelbo::host
