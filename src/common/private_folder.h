#pragma once
// The application data folder holds the window state and the web view's storage and cache, where
// the page keeps its account session: it is the user's own, whatever the umask and however the
// home folder is shared. Everything the program makes in it is 0700 (folders) or 0600 (files);
// elsewhere, in the project folders the user works in, the umask decides as for any program.
#include <cstddef>
#include <filesystem>
#include <sys/types.h>
#include <system_error>

#include "common/result.h"

namespace kelbo {

// Names the folder whose contents are made private from now on; an empty path names none.
void set_private_folder(const std::filesystem::path& folder);

// Whether `path` is the private folder or lies below it (compared by its normal form).
bool in_private_folder(const std::filesystem::path& path);

// The modes to create a new file or folder at `path` with (the umask still applies).
mode_t new_file_mode(const std::filesystem::path& path);
mode_t new_folder_mode(const std::filesystem::path& path);

// Makes the missing folders of `folder` one by one, each with the mode for its place: what
// std::filesystem::create_directories does, without its umask-only modes.
void make_folders(const std::filesystem::path& folder, std::error_code& ec);

// Makes `folder` (missing parents 0700, as the XDG base directory rules ask) and takes away
// every right of the group and of others from the folder itself, so that nothing below it can be
// reached by them any more. Answers whether it was open to them; the error is the system's text.
Result<bool> close_private_folder(const std::filesystem::path& folder);

// Takes away the rights of the group and of others from everything below `folder`. Links are
// not followed and entries of other owners are left alone. Answers how many were tightened.
std::size_t tighten_below(const std::filesystem::path& folder);

// Both: the folder closed first, then everything below it. Answers how many entries were
// tightened, the folder included.
Result<std::size_t> make_folder_private(const std::filesystem::path& folder);

} // namespace kelbo
