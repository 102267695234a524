#pragma once
#include <string>

namespace kelbo {

// "<system message> (os error <code>)", the form the shell uses for system errors.
std::string sys_error_text(int code);

} // namespace kelbo
