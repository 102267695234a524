#pragma once
#include <string>
#include <sys/types.h>

namespace kelbo {

// "<system message> (os error <code>)", the form the shell uses for system errors; for the
// codes of not_regular_code, the line that says what stands at the path instead of a file.
std::string sys_error_text(int code);

// The error number that says a path holds something other than a regular file or a folder (a
// named pipe, a device, a socket), which is never read or written as a file: negative, so that
// no error of the system is taken for it.
int not_regular_code(mode_t mode);
bool is_not_regular(int code);

// The same as sys_error_text, naming the path where what stands there is not a file.
std::string path_error_text(int code, const std::string& path);

} // namespace kelbo
