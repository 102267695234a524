#pragma once
// Reading a command's named arguments, with the argument-error texts the page sees.
#include <optional>
#include <string>
#include <string_view>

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

// The JSON reader's wording for a value of the wrong type, e.g.
// "invalid type: integer `5`, expected a string".
std::string type_error_text(const nlohmann::json& got, std::string_view expected);

} // namespace kelbo
