#include "lib/command_args.h"

#include "common/json_out.h"
#include "common/text_format.h"

namespace kelbo {

namespace {

std::string describe(const nlohmann::json& v) {
    switch (v.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return format_text("boolean `{}`", v.get<bool>() ? "true" : "false");
    case nlohmann::json::value_t::number_integer: return format_text("integer `{}`", v.get<int64_t>());
    case nlohmann::json::value_t::number_unsigned: return format_text("integer `{}`", v.get<uint64_t>());
    case nlohmann::json::value_t::number_float: return format_text("floating point `{}`", json_number(v.get<double>()));
    case nlohmann::json::value_t::string: return "string " + v.dump();
    case nlohmann::json::value_t::array: return "sequence";
    case nlohmann::json::value_t::object: return "map";
    default: return "value";
    }
}

std::unexpected<std::string> arg_error(const Invocation& call, std::string_view key,
                                       const std::string& cause) {
    return fail(format_text("invalid args `{}` for command `{}`: {}", key, call.name, cause));
}

// The value under `key`, or the argument error for raw bytes and a missing key.
Result<const nlohmann::json*> lookup(const Invocation& call, std::string_view key, bool optional) {
    if (call.raw_bytes)
        return arg_error(call, key,
                         format_text("command {} expected a value for key {} but the IPC call used "
                                     "a bytes payload",
                                     call.name, key));
    if (call.args.is_object()) {
        auto it = call.args.find(std::string(key));
        if (it != call.args.end()) return &*it;
    }
    if (optional) return nullptr;
    return arg_error(call, key, format_text("command {} missing required key {}", call.name, key));
}

} // namespace

std::string type_error_text(const nlohmann::json& got, std::string_view expected) {
    return format_text("invalid type: {}, expected {}", describe(got), expected);
}

Result<std::string> arg_text(const Invocation& call, std::string_view key) {
    auto v = lookup(call, key, false);
    if (!v) return std::unexpected(v.error());
    if (!(*v)->is_string()) return arg_error(call, key, type_error_text(**v, "a string"));
    return (*v)->get<std::string>();
}

Result<double> arg_number(const Invocation& call, std::string_view key) {
    auto v = lookup(call, key, false);
    if (!v) return std::unexpected(v.error());
    if (!(*v)->is_number()) return arg_error(call, key, type_error_text(**v, "f64"));
    return (*v)->get<double>();
}

Result<bool> arg_bool(const Invocation& call, std::string_view key) {
    auto v = lookup(call, key, false);
    if (!v) return std::unexpected(v.error());
    if (!(*v)->is_boolean()) return arg_error(call, key, type_error_text(**v, "a boolean"));
    return (*v)->get<bool>();
}

Result<std::optional<std::string>> arg_optional_text(const Invocation& call, std::string_view key) {
    auto v = lookup(call, key, true);
    if (!v) return std::unexpected(v.error());
    if (*v == nullptr || (*v)->is_null()) return std::optional<std::string>{};
    if (!(*v)->is_string()) return arg_error(call, key, type_error_text(**v, "a string"));
    return std::optional<std::string>((*v)->get<std::string>());
}

} // namespace kelbo
