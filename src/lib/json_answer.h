#pragma once
// The JSON answer of a command. Texts that come from the system (file names, paths, host names,
// error texts) need not be valid UTF-8: a bad sequence becomes U+FFFD instead of failing the
// answer, or throwing out of the command.
#include <nlohmann/json.hpp>

#include "common/command_answer.h"

namespace kelbo {

// Any JSON value type, so that the key order of an ordered_json is kept.
template <class Json>
    requires nlohmann::detail::is_basic_json<Json>::value
std::string json_text(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

template <class Json>
    requires nlohmann::detail::is_basic_json<Json>::value
CommandAnswer json_answer(const Json& value) {
    return CommandAnswer::json(json_text(value));
}

// Plain values (texts, numbers, lists of texts) as JSON.
inline CommandAnswer json_answer(const nlohmann::json& value) {
    return CommandAnswer::json(json_text(value));
}

} // namespace kelbo
