#include "datasrv/project_input.h"

#include "common/json_out.h"
#include "common/text_format.h"

namespace kelbo::datasrv {

namespace {

constexpr const char* kStruct = "struct ProjectInput";

std::string describe(const nlohmann::json& v) {
    using T = nlohmann::json::value_t;
    switch (v.type()) {
    case T::null:
        return "null";
    case T::boolean:
        return format_text("boolean `{}`", v.get<bool>() ? "true" : "false");
    case T::number_integer:
        return format_text("integer `{}`", v.get<std::int64_t>());
    case T::number_unsigned:
        return format_text("integer `{}`", v.get<std::uint64_t>());
    case T::number_float:
        return format_text("floating point `{}`", json_number(v.get<double>()));
    case T::string:
        return "string " + v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    case T::array:
        return "sequence";
    case T::object:
        return "map";
    default:
        return "value";
    }
}

Result<std::string> read_text(const nlohmann::json& v) {
    if (!v.is_string())
        return fail(type_error(v, "a string"));
    return v.get<std::string>();
}

Result<std::uint64_t> read_u64(const nlohmann::json& v) {
    if (v.is_number_unsigned())
        return v.get<std::uint64_t>();
    if (v.is_number_integer()) {
        if (v.get<std::int64_t>() >= 0)
            return static_cast<std::uint64_t>(v.get<std::int64_t>());
        return fail(format_text("invalid value: {}, expected u64", describe(v)));
    }
    return fail(type_error(v, "u64"));
}

Result<ProjectInput> read_object(const nlohmann::json& v) {
    ProjectInput out;
    const char* fields[] = {"id", "name", "dir"};
    std::string* targets[] = {&out.id, &out.name, &out.dir};
    for (int i = 0; i < 3; ++i) {
        auto it = v.find(fields[i]);
        if (it == v.end())
            continue;
        auto text = read_text(*it);
        if (!text)
            return std::unexpected(text.error());
        *targets[i] = std::move(*text);
    }
    if (auto it = v.find("updatedAt"); it != v.end()) {
        auto n = read_u64(*it);
        if (!n)
            return std::unexpected(n.error());
        out.updatedAt = *n;
    }
    for (const char* field : fields)
        if (!v.contains(field))
            return fail(format_text("missing field `{}`", field));
    return out;
}

Result<ProjectInput> read_array(const nlohmann::json& v) {
    if (v.size() < 3 || v.size() > 4)
        return fail(
            format_text("invalid length {}, expected {} with 4 elements", v.size(), kStruct));
    ProjectInput out;
    std::string* targets[] = {&out.id, &out.name, &out.dir};
    for (int i = 0; i < 3; ++i) {
        auto text = read_text(v[static_cast<std::size_t>(i)]);
        if (!text)
            return std::unexpected(text.error());
        *targets[i] = std::move(*text);
    }
    if (v.size() == 4) {
        auto n = read_u64(v[3]);
        if (!n)
            return std::unexpected(n.error());
        out.updatedAt = *n;
    }
    return out;
}

} // namespace

std::string type_error(const nlohmann::json& got, const std::string& expected) {
    return format_text("invalid type: {}, expected {}", describe(got), expected);
}

Result<std::vector<ProjectInput>> read_project_inputs(const nlohmann::json& value) {
    if (!value.is_array())
        return fail(type_error(value, "a sequence"));
    std::vector<ProjectInput> out;
    out.reserve(value.size());
    for (const auto& element : value) {
        Result<ProjectInput> one = element.is_object()  ? read_object(element)
                                   : element.is_array() ? read_array(element)
                                                        : fail(type_error(element, kStruct));
        if (!one)
            return std::unexpected(one.error());
        out.push_back(std::move(*one));
    }
    return out;
}

} // namespace kelbo::datasrv
