#include "lib/path_guard.h"

namespace kelbo {

bool is_plain_absolute_path(std::string_view path) {
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos)
        return false;
    std::size_t at = 0;
    while (at < path.size()) {
        std::size_t end = path.find('/', at);
        if (end == std::string_view::npos)
            end = path.size();
        if (path.substr(at, end - at) == "..")
            return false;
        at = end + 1;
    }
    return true;
}

} // namespace kelbo
