#pragma once
// Where the shipped helper programs (ffmpeg, ffprobe) are found: beside the executable, under
// the plain name and the target-triple name. Used by the media commands and the remote session.
#include <filesystem>
#include <optional>
#include <string>

#include "common/result.h"

namespace kelbo::platform {

// The first candidate that is a regular file (links followed), as built, not canonicalised:
// D/bin/<name>, D/bin/<name>-<triple>, D/../libexec/kelbo/<name>, D/<name>-<triple>, D/<name>,
// with D the executable's folder. Nothing is cached. Fails with "未找到内置 <name> 组件，…"
// naming the helper.
Result<std::filesystem::path> find_sidecar(const std::string& name);

// The same search from a given folder D (none: no candidate at all).
Result<std::filesystem::path> find_sidecar_from(const std::string& name,
                                                const std::optional<std::filesystem::path>& dir);

// Tests only: makes find_sidecar() search from `dir` instead of the executable's folder;
// std::nullopt goes back to the executable's folder.
void set_sidecar_dir_for_tests(std::optional<std::filesystem::path> dir);

} // namespace kelbo::platform
