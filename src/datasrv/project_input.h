#pragma once
// The project list the desktop page hands to the data service, read all or nothing.
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace kelbo::datasrv {

struct ProjectInput {
    std::string id;
    std::string name;
    std::string dir;
    std::uint64_t updatedAt = 0;
};

// An array of objects {id, name, dir, updatedAt?} or of arrays [id, name, dir, updatedAt?].
// The error is the JSON reader's reason, without the argument-error frame around it.
Result<std::vector<ProjectInput>> read_project_inputs(const nlohmann::json& value);

// "invalid type: integer `5`, expected a string": how the reader names a value it refuses.
std::string type_error(const nlohmann::json& got, const std::string& expected);

} // namespace kelbo::datasrv
