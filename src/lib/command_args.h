#pragma once
// Reading a command's named arguments, with the argument-error texts the page sees. The program's
// own commands and the page plugins read their arguments with the same readers, so a value of the
// wrong type is always an error answer, never an exception.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace kelbo {

// One call as the host hands it over: a JSON object of named arguments, or raw bytes.
struct Invocation {
    std::string name;
    nlohmann::json args = nlohmann::json::object();
    bool raw_bytes = false;
};

Result<std::string> arg_text(const Invocation& call, std::string_view key);
Result<double> arg_number(const Invocation& call, std::string_view key);
Result<bool> arg_bool(const Invocation& call, std::string_view key);
Result<std::optional<std::string>> arg_optional_text(const Invocation& call, std::string_view key);

// The same readers over the arguments of a plugin command named `command`.
Result<std::string> arg_text(std::string_view command, const nlohmann::json& args,
                             std::string_view key);
Result<std::optional<std::string>> arg_optional_text(std::string_view command,
                                                     const nlohmann::json& args,
                                                     std::string_view key);
// A missing key or null gives `fallback`.
Result<bool> arg_bool_or(std::string_view command, const nlohmann::json& args,
                         std::string_view key, bool fallback);
// An array of strings; a missing key or null gives an empty list.
Result<std::vector<std::string>> arg_text_list(std::string_view command,
                                               const nlohmann::json& args, std::string_view key);

// The JSON reader's wording for a value of the wrong type, e.g.
// "invalid type: integer `5`, expected a string".
std::string type_error_text(const nlohmann::json& got, std::string_view expected);

} // namespace kelbo
