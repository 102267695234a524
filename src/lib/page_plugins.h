#pragma once
// The framework services the page reaches as "plugin:<plugin>|<command>": app, events, window,
// path, dialog and file system, each call checked against the compiled-in grants first.
#include <string_view>

#include "host/web_host.h"
#include "lib/app_context.h"
#include "lib/command_table.h"

namespace kelbo {

// Answers the call (exactly once). `name` has the form "plugin:<plugin>|<command>". The app
// plugin's name and version queries read the package information of `context`.
void handle_plugin_call(host::WebHost& host, ShellApp& app, const AppContext& context,
                        host::PageCall call);

} // namespace kelbo
