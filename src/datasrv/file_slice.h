#pragma once
#include <cstdint>

#include "common/unique_fd.h"

namespace kelbo::datasrv {

// An open regular file and the bytes of it that an answer carries, sent straight from the file
// to the connection without passing through memory.
struct FileSlice {
    Fd fd;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

} // namespace kelbo::datasrv
