#pragma once
// The program's own start-up work once the main window exists and before the page's first
// request. Every step's failure is ignored.
#include "host/web_host.h"
#include "lib/command_table.h"

namespace kelbo {

// True when the configuration folder holds ".window-state.json" (any kind of entry counts).
bool window_state_exists(const ShellApp& app);
void setup_app(host::WebHost& host, const ShellApp& app);

} // namespace kelbo
