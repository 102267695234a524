#pragma once
// Start at sign-in: an XDG autostart entry whose presence means "on".
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"

namespace kelbo {

// $XDG_CONFIG_HOME/autostart/Kelbo.desktop ($XDG_CONFIG_HOME defaults to ~/.config); empty when
// neither it nor a home folder is known.
std::filesystem::path autostart_entry_path();

// The entry that starts `executable` with no arguments, and only while it exists (TryExec).
std::string autostart_entry_text(const std::filesystem::path& executable);
// `path` as one argument of an Exec key, quoted and escaped by the desktop-entry rules.
std::string quote_exec_argument(std::string_view path);
// `text` as a desktop-entry string value (TryExec): only the key-file escapes.
std::string escape_entry_string(std::string_view text);

// true when the entry exists as a file that can be read; its content is not compared with the
// executable.
Result<bool> get_autostart();
// Writes the entry for the running executable (creating the folder when missing), or removes it.
Status set_autostart(bool enabled);

} // namespace kelbo
