#pragma once
// Files the page opened with "create" or "open", known to it by a resource id (rid).
#include <cstdint>
#include <memory>
#include <mutex>

namespace kelbo::fs_handles {

// One open file. Calls on the same rid take `lock`, so that two writes never interleave.
struct OpenFile {
    explicit OpenFile(int descriptor) : fd(descriptor) {}
    ~OpenFile();
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    std::mutex lock;
    int fd;
};

// Takes ownership of `fd` and answers its new rid (never 0, never reused within the process).
std::uint32_t add(int fd);
// The file of `rid`, or null when there is none. A file closed while a call still holds it stays
// open until that call ends.
std::shared_ptr<OpenFile> find(std::uint32_t rid);
// Forgets `rid`; false when it named no open file.
bool close(std::uint32_t rid);

} // namespace kelbo::fs_handles
