#include "common/sys_error.h"

#include <cstring>
#include <sys/stat.h>

namespace kelbo {

namespace {

// Far below any error number the system has.
constexpr int kNotRegularBase = -1000000;

const char* kind_of(mode_t type) {
    switch (type) {
    case S_IFIFO:
        return "命名管道";
    case S_IFCHR:
        return "字符设备";
    case S_IFBLK:
        return "块设备";
    case S_IFSOCK:
        return "套接字";
    default:
        return "特殊文件";
    }
}

} // namespace

int not_regular_code(mode_t mode) {
    return kNotRegularBase - static_cast<int>(mode & S_IFMT);
}

bool is_not_regular(int code) {
    return code <= kNotRegularBase && code >= kNotRegularBase - static_cast<int>(S_IFMT);
}

std::string sys_error_text(int code) {
    if (is_not_regular(code))
        return std::string("不是普通文件，而是") +
               kind_of(static_cast<mode_t>(kNotRegularBase - code)) + "，不作为项目文件读写";
    char buf[256];
    // GNU strerror_r returns the message, which may or may not live in buf.
    const char* msg = strerror_r(code, buf, sizeof buf);
    std::string text = msg ? msg : "unknown error";
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text + " (os error " + std::to_string(code) + ")";
}

std::string path_error_text(int code, const std::string& path) {
    if (is_not_regular(code))
        return "“" + path + "”" + sys_error_text(code);
    return sys_error_text(code);
}

} // namespace kelbo
