#include "lib/fs_handles.h"

#include <unistd.h>

#include <unordered_map>

namespace kelbo::fs_handles {

namespace {

struct Table {
    std::mutex lock;
    std::uint32_t next = 1;
    std::unordered_map<std::uint32_t, std::shared_ptr<OpenFile>> files;
};

Table& table() {
    static Table t;
    return t;
}

} // namespace

OpenFile::~OpenFile() {
    if (fd >= 0)
        ::close(fd);
}

std::uint32_t add(int fd) {
    auto file = std::make_shared<OpenFile>(fd);
    auto& t = table();
    std::lock_guard guard(t.lock);
    std::uint32_t rid = t.next++;
    t.files.emplace(rid, std::move(file));
    return rid;
}

std::shared_ptr<OpenFile> find(std::uint32_t rid) {
    auto& t = table();
    std::lock_guard guard(t.lock);
    auto it = t.files.find(rid);
    return it == t.files.end() ? nullptr : it->second;
}

bool close(std::uint32_t rid) {
    std::shared_ptr<OpenFile> file;
    {
        auto& t = table();
        std::lock_guard guard(t.lock);
        auto it = t.files.find(rid);
        if (it == t.files.end())
            return false;
        file = std::move(it->second);
        t.files.erase(it);
    }
    // The descriptor is closed here, outside the table's lock, or later by a call still using it.
    return true;
}

} // namespace kelbo::fs_handles
