#pragma once
// The page's file-system service ("plugin:fs|<command>"): files and folders on absolute paths,
// plus write handles (rids) for "create" and "open".
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/command_answer.h"
#include "common/result.h"

namespace kelbo {

// The path-scope check of the calling grants. It is asked once for every path a call names,
// after the path was found absolute and free of "..", and before the disk is touched; it refuses
// with "forbidden path: <path>". An empty `check` refuses every path.
// How "read_text_file" refuses a file whose bytes are not UTF-8 (the page then reads its bytes).
inline constexpr std::string_view kNotUtf8Text = "文件不是 UTF-8 编码的文本";

struct FsAccess {
    std::function<Status(std::string_view command, const std::filesystem::path& path)> check;
};

// Runs one file-system command with its named arguments. `binary` is the "data" argument when the
// page sent bytes (a Uint8Array or ArrayBuffer); without it a "data" array of numbers is accepted.
// Answers JSON text for values, raw bytes for "read_file", an error text on failure, and none when
// `command` is not a file-system command. Safe to call from several threads at once.
// One command of the service: its name, the plugin under whose grant the page calls it, and
// what runs it.
struct FsCommandRow {
    std::string_view name;
    std::string_view grant_plugin;
    CommandAnswer (*run)(const nlohmann::json& args, const std::optional<std::string>& binary,
                         const FsAccess& access);
};
std::span<const FsCommandRow> fs_command_rows();

std::optional<CommandAnswer> fs_plugin_call(const std::string& command, const nlohmann::json& args,
                                            const std::optional<std::string>& binary,
                                            const FsAccess& access);

} // namespace kelbo
