#include "lib/command_args.h"

#include "common/json_out.h"
#include "common/text_format.h"

namespace kelbo {

namespace {

using Json = nlohmann::json;

std::string describe(const Json& v) {
    switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return format_text("boolean `{}`", v.get<bool>() ? "true" : "false");
    case Json::value_t::number_integer: return format_text("integer `{}`", v.get<int64_t>());
    case Json::value_t::number_unsigned: return format_text("integer `{}`", v.get<uint64_t>());
    case Json::value_t::number_float: return format_text("floating point `{}`", json_number(v.get<double>()));
    case Json::value_t::string: return "string " + v.dump(-1, ' ', false, Json::error_handler_t::replace);
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
    }
}

// Where the arguments of one call come from: the command's name, its arguments object, and
// whether the payload was bytes instead.
struct Source {
    std::string_view command;
    const Json& args;
    bool raw_bytes = false;
};

std::unexpected<std::string> arg_error(const Source& call, std::string_view key,
                                       const std::string& cause) {
    return fail(format_text("invalid args `{}` for command `{}`: {}", key, call.command, cause));
}

// The value under `key`, or the argument error for raw bytes and a missing key.
Result<const Json*> lookup(const Source& call, std::string_view key, bool optional) {
    if (call.raw_bytes)
        return arg_error(call, key,
                         format_text("command {} expected a value for key {} but the IPC call used "
                                     "a bytes payload",
                                     call.command, key));
    if (call.args.is_object()) {
        auto it = call.args.find(std::string(key));
        if (it != call.args.end()) return &*it;
    }
    if (optional) return nullptr;
    return arg_error(call, key, format_text("command {} missing required key {}", call.command, key));
}

Result<std::string> text_of(const Source& call, std::string_view key) {
    auto v = lookup(call, key, false);
    if (!v) return std::unexpected(v.error());
    if (!(*v)->is_string()) return arg_error(call, key, type_error_text(**v, "a string"));
    return (*v)->get<std::string>();
}

Result<std::optional<std::string>> optional_text_of(const Source& call, std::string_view key) {
    auto v = lookup(call, key, true);
    if (!v) return std::unexpected(v.error());
    if (*v == nullptr || (*v)->is_null()) return std::optional<std::string>{};
    if (!(*v)->is_string()) return arg_error(call, key, type_error_text(**v, "a string"));
    return std::optional<std::string>((*v)->get<std::string>());
}

Source source(const Invocation& call) { return {call.name, call.args, call.raw_bytes}; }

} // namespace

std::string type_error_text(const Json& got, std::string_view expected) {
    return format_text("invalid type: {}, expected {}", describe(got), expected);
}

Result<std::string> arg_text(const Invocation& call, std::string_view key) {
    return text_of(source(call), key);
}

Result<double> arg_number(const Invocation& call, std::string_view key) {
    Source from = source(call);
    auto v = lookup(from, key, false);
    if (!v) return std::unexpected(v.error());
    if (!(*v)->is_number()) return arg_error(from, key, type_error_text(**v, "f64"));
    return (*v)->get<double>();
}

Result<bool> arg_bool(const Invocation& call, std::string_view key) {
    Source from = source(call);
    auto v = lookup(from, key, false);
    if (!v) return std::unexpected(v.error());
    if (!(*v)->is_boolean()) return arg_error(from, key, type_error_text(**v, "a boolean"));
    return (*v)->get<bool>();
}

Result<std::optional<std::string>> arg_optional_text(const Invocation& call, std::string_view key) {
    return optional_text_of(source(call), key);
}

Result<std::string> arg_text(std::string_view command, const Json& args, std::string_view key) {
    return text_of({command, args}, key);
}

Result<std::optional<std::string>> arg_optional_text(std::string_view command, const Json& args,
                                                     std::string_view key) {
    return optional_text_of({command, args}, key);
}

Result<bool> arg_bool_or(std::string_view command, const Json& args, std::string_view key,
                         bool fallback) {
    Source from{command, args};
    auto v = lookup(from, key, true);
    if (!v) return std::unexpected(v.error());
    if (*v == nullptr || (*v)->is_null()) return fallback;
    if (!(*v)->is_boolean()) return arg_error(from, key, type_error_text(**v, "a boolean"));
    return (*v)->get<bool>();
}

Result<std::vector<std::string>> arg_text_list(std::string_view command, const Json& args,
                                               std::string_view key) {
    Source from{command, args};
    auto v = lookup(from, key, true);
    if (!v) return std::unexpected(v.error());
    std::vector<std::string> out;
    if (*v == nullptr || (*v)->is_null()) return out;
    if (!(*v)->is_array()) return arg_error(from, key, type_error_text(**v, "a sequence"));
    for (const Json& item : **v) {
        if (!item.is_string()) return arg_error(from, key, type_error_text(item, "a string"));
        out.push_back(item.get<std::string>());
    }
    return out;
}

} // namespace kelbo
