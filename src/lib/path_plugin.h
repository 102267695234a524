#pragma once
// The path service of the page: well-known folders and path arithmetic.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "common/command_answer.h"

namespace kelbo {

// None when `command` is not a path command.
std::optional<CommandAnswer> path_plugin_call(const std::string& command, const nlohmann::json& args);

} // namespace kelbo
