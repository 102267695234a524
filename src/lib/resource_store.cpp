#include "lib/resource_store.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/atomic_write.h"
#include "common/private_folder.h"
#include "common/sys_error.h"
#include "common/text_format.h"
#include "lib/stored_zip.h"

namespace kelbo::resources {

namespace fs = std::filesystem;

namespace {

// The page shows these as they are.
constexpr std::string_view kBadVersion = "版本号格式不正确";
constexpr std::string_view kMakeRoot = "创建资源目录失败：{}";
constexpr std::string_view kWriteState = "写入 active.json 失败：{}";
constexpr std::string_view kNoArchive = "未找到已下载的资源包：{}";
constexpr std::string_view kArchiveTooSmall = "资源包为空或已损坏";
constexpr std::string_view kMakeTemp = "创建临时目录失败：{}";
constexpr std::string_view kNoIndex = "资源包缺少 index.html（打包不完整）";
constexpr std::string_view kMoveAside = "替换旧资源失败：{}";
constexpr std::string_view kMoveIn = "安装资源失败：{}";

constexpr const char* kStateFile = "active.json";
constexpr const char* kIndex = "index.html";
constexpr const char* kIncoming = "incoming";
// An end-of-central-directory record alone is 22 bytes; anything shorter holds no archive.
constexpr std::size_t kSmallestArchive = 22;

std::uint64_t now_ms() {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

std::string error_text(const std::error_code& ec) {
    return sys_error_text(ec.value());
}

std::expected<std::string, std::error_code> read_file(const fs::path& path) {
    auto failure = [] { return std::unexpected(std::error_code(errno, std::system_category())); };
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return failure();
    std::string bytes;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && info.st_size > 0)
        bytes.reserve(static_cast<std::size_t>(info.st_size));
    char buf[1 << 16];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            bytes.append(buf, static_cast<std::size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            auto err = failure();
            ::close(fd);
            return err;
        }
    }
    ::close(fd);
    return bytes;
}

// A pack of up to 512 MiB is read whole. The buffer is mapped and populated in one call rather
// than grown or zero-filled page by page, which costs several times the extraction itself.
class ArchiveBuffer {
  public:
    ArchiveBuffer() = default;
    ArchiveBuffer(const ArchiveBuffer&) = delete;
    ArchiveBuffer& operator=(const ArchiveBuffer&) = delete;
    ~ArchiveBuffer() { release(); }
    bool allocate(std::size_t size) {
        if (size == 0)
            return true;
        void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        if (p == MAP_FAILED)
            return false;
        data_ = static_cast<char*>(p);
        capacity_ = size;
        return true;
    }
    void release() {
        if (data_)
            ::munmap(data_, capacity_);
        data_ = nullptr;
        capacity_ = size_ = 0;
    }
    char* data() { return data_; }
    std::size_t capacity() const { return capacity_; }
    void set_size(std::size_t n) { size_ = n; }
    std::string_view view() const { return {data_ ? data_ : "", size_}; }

  private:
    char* data_ = nullptr;
    std::size_t capacity_ = 0;
    std::size_t size_ = 0;
};

// Reads the whole file; a file that grows while being read is cut at its size when opened.
std::error_code read_archive(const fs::path& path, ArchiveBuffer& out) {
    auto last = [] { return std::error_code(errno, std::system_category()); };
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return last();
    struct stat info {};
    std::error_code ec;
    if (::fstat(fd, &info) != 0) {
        ec = last();
    } else if (S_ISDIR(info.st_mode)) {
        ec = std::error_code(EISDIR, std::system_category());
    } else if (!out.allocate(static_cast<std::size_t>(info.st_size))) {
        ec = last();
    } else {
        std::size_t done = 0;
        while (done < out.capacity()) {
            ssize_t n = ::read(fd, out.data() + done, out.capacity() - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
            } else if (n == 0) {
                break;
            } else if (errno != EINTR) {
                ec = last();
                break;
            }
        }
        out.set_size(done);
    }
    ::close(fd);
    return ec;
}

std::optional<nlohmann::json> read_state_json(const fs::path& app_data) {
    auto text = read_file(resources_root(app_data) / kStateFile);
    if (!text)
        return std::nullopt;
    auto json = nlohmann::json::parse(*text, nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return std::nullopt;
    return json;
}

std::optional<std::string> version_field(const nlohmann::json& state, const char* key) {
    auto it = state.find(key);
    if (it == state.end() || !it->is_string())
        return std::nullopt;
    auto text = it->get<std::string>();
    if (!validate_version(text))
        return std::nullopt;
    return text;
}

// What active.json says, before the pack folder is looked at.
struct StateFields {
    std::optional<std::string> version, previous;
    bool attempted = false;
};

// The identity of one content of a file: a rename puts a new inode there, a write in place
// changes the size or the change time.
struct FileStamp {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    long long ctime_ns = 0, mtime_ns = 0;
    bool operator==(const FileStamp&) const = default;
};

long long nanos(const timespec& t) {
    return static_cast<long long>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// The page scheme asks for the state on every request; parsing the file each time cost more
// than serving the file itself. The parsed state is kept while the file is unchanged.
struct StateCache {
    std::mutex mutex;
    fs::path file;
    FileStamp stamp;
    std::uint64_t generation = 0;
    bool usable = false;
    std::optional<StateFields> fields;
};

StateCache& state_cache() {
    static StateCache cache;
    return cache;
}

// Every write of ours counts, even one that the file's stamp could not tell apart.
std::atomic<std::uint64_t> g_state_writes{0};

// File times move in steps of a clock tick: a file changed that recently may change again
// without its times moving, so its content is not kept.
constexpr long long kTimeStepNs = 100'000'000;

std::optional<StateFields> parse_state_fields(const fs::path& file) {
    auto text = read_file(file);
    if (!text)
        return std::nullopt;
    auto json = nlohmann::json::parse(*text, nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return std::nullopt;
    StateFields fields;
    fields.version = version_field(json, "version");
    fields.previous = version_field(json, "previous");
    auto attempted = json.find("attempted");
    fields.attempted =
        attempted != json.end() && attempted->is_boolean() && attempted->get<bool>();
    return fields;
}

std::optional<StateFields> cached_state_fields(const fs::path& app_data) {
    const fs::path file = resources_root(app_data) / kStateFile;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const std::uint64_t generation = g_state_writes.load();
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0)
        return std::nullopt;
    FileStamp stamp{st.st_dev, st.st_ino, st.st_size, nanos(st.st_ctim), nanos(st.st_mtim)};

    StateCache& cache = state_cache();
    std::lock_guard lock(cache.mutex);
    if (cache.usable && cache.file.native() == file.native() && cache.stamp == stamp &&
        cache.generation == generation)
        return cache.fields;
    cache.fields = parse_state_fields(file);
    cache.file = file;
    cache.stamp = stamp;
    cache.generation = generation;
    cache.usable = stamp.ctime_ns < nanos(now) - kTimeStepNs;
    return cache.fields;
}

// A plain stat: this runs for every request of the page scheme.
bool has_index_file(const fs::path& pack) {
    std::string file = pack.native();
    file += '/';
    file += kIndex;
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool has_index(const fs::path& pack) {
    std::error_code ec;
    return fs::is_regular_file(pack / kIndex, ec);
}

void remove_quietly(const fs::path& path) {
    std::error_code ec;
    fs::remove_all(path, ec);
}

std::optional<std::string> pick_previous_version(const fs::path& app_data,
                                                 const std::string& installing) {
    auto active = read_resource_state(app_data);
    if (active && active->version && *active->version != installing)
        return active->version;
    return std::nullopt;
}

// Removes every folder of the root that is neither of the two packs kept, an interrupted
// install's leftover, nor the download folder. Files are never touched.
void sweep(const fs::path& root, const std::string& version,
           const std::optional<std::string>& previous) {
    std::error_code ec;
    fs::directory_iterator it(root, ec), end;
    if (ec)
        return;
    for (; it != end; it.increment(ec)) {
        if (ec)
            break;
        std::error_code entry_ec;
        if (!fs::is_directory(it->symlink_status(entry_ec)) || entry_ec)
            continue;
        std::string name = it->path().filename().string();
        if (name == version || (previous && name == *previous) || name.starts_with(".tmp-") ||
            name.starts_with(".old-") || name == kIncoming)
            continue;
        remove_quietly(it->path());
    }
}

} // namespace

bool validate_version(std::string_view version) {
    if (version.size() > 20)
        return false;
    int groups = 0;
    std::size_t run = 0;
    for (char c : version) {
        if (c == '.') {
            if (run == 0)
                return false;
            ++groups;
            run = 0;
        } else if (c >= '0' && c <= '9') {
            if (++run > 6)
                return false;
        } else {
            return false;
        }
    }
    return run > 0 && groups == 2;
}

int compare_versions(std::string_view a, std::string_view b) {
    auto groups = [](std::string_view v) {
        std::array<std::uint64_t, 3> out{};
        std::size_t i = 0;
        for (char c : v) {
            if (c == '.') {
                if (++i == out.size())
                    break;
            } else {
                out[i] = out[i] * 10 + static_cast<std::uint64_t>(c - '0');
            }
        }
        return out;
    };
    auto x = groups(a), y = groups(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

fs::path resources_root(const fs::path& app_data) {
    return app_data / "dist";
}

std::optional<ResourceState> read_resource_state(const fs::path& app_data) {
    auto fields = cached_state_fields(app_data);
    if (!fields || !fields->version ||
        !has_index_file(resources_root(app_data) / *fields->version))
        return std::nullopt;
    ResourceState state;
    state.version = fields->version;
    if (fields->previous && *fields->previous != *fields->version)
        state.previous = fields->previous;
    state.attempted = fields->attempted;
    return state;
}

Status write_resource_state(const fs::path& app_data, const std::string& version,
                            const std::optional<std::string>& previous, bool attempted) {
    fs::path root = resources_root(app_data);
    std::error_code ec;
    make_folders(root, ec);
    if (ec)
        return fail(format_text(kMakeRoot, error_text(ec)));
    // nlohmann::json keeps keys sorted, which is the state file's usual key order.
    nlohmann::json state = {{"attempted", attempted},
                            {"previous", previous ? nlohmann::json(*previous) : nullptr},
                            {"updatedAt", now_ms()},
                            {"version", version}};
    // Readers see the old state or the new one, never a cut file, whenever the process stops.
    auto written = atomic_write(root / kStateFile, state.dump());
    g_state_writes.fetch_add(1);
    if (!written)
        return fail(format_text(kWriteState, written.error()));
    return {};
}

std::optional<fs::path> active_pack_dir(const fs::path& app_data,
                                        const std::string& builtin_version) {
    auto state = read_resource_state(app_data);
    if (!state)
        return std::nullopt;
    // A pack older than the front end built into this program would downgrade the page; the
    // compiled-in one is served and the state is left for the page's update flow to settle.
    if (validate_version(builtin_version) && compare_versions(*state->version, builtin_version) < 0)
        return std::nullopt;
    return resources_root(app_data) / *state->version;
}

Result<nlohmann::json> resources_info(const fs::path& app_data) {
    auto state = read_resource_state(app_data);
    return nlohmann::json{{"version", state ? nlohmann::json(*state->version) : nullptr}};
}

Result<std::string> install_resources(const fs::path& app_data, const std::string& version) {
    if (!validate_version(version))
        return fail(std::string(kBadVersion));
    fs::path root = resources_root(app_data);
    std::error_code ec;
    make_folders(root, ec);
    if (ec)
        return fail(format_text(kMakeRoot, error_text(ec)));

    fs::path archive_path = root / kIncoming / (version + ".zip");
    ArchiveBuffer archive;
    if (auto read_ec = read_archive(archive_path, archive))
        return fail(format_text(kNoArchive, error_text(read_ec)));
    if (archive.view().size() < kSmallestArchive)
        return fail(std::string(kArchiveTooSmall));

    std::string stamp = std::to_string(now_ms());
    fs::path temp = root / (".tmp-" + version + "-" + stamp);
    fs::path old = root / (".old-" + version + "-" + stamp);
    fs::path target = root / version;
    remove_quietly(temp);
    make_folders(temp, ec);
    if (ec)
        return fail(format_text(kMakeTemp, error_text(ec)));

    if (auto extracted = extract_stored_zip(archive.view(), temp); !extracted) {
        remove_quietly(temp);
        return fail(extracted.error());
    }
    archive.release();
    if (!has_index(temp)) {
        remove_quietly(temp);
        return fail(std::string(kNoIndex));
    }

    auto previous = pick_previous_version(app_data, version);
    bool moved_aside = false;
    if (fs::exists(fs::symlink_status(target, ec))) {
        fs::rename(target, old, ec);
        if (ec) {
            remove_quietly(temp);
            return fail(format_text(kMoveAside, error_text(ec)));
        }
        moved_aside = true;
    }
    fs::rename(temp, target, ec);
    if (ec) {
        std::string cause = error_text(ec);
        remove_quietly(temp);
        if (moved_aside)
            fs::rename(old, target, ec);
        return fail(format_text(kMoveIn, cause));
    }

    if (auto written = write_resource_state(app_data, version, previous, false); !written)
        return fail(written.error());

    fs::remove(archive_path, ec);
    remove_quietly(old);
    sweep(root, version, previous);
    return version;
}

Status resources_boot_attempt(const fs::path& app_data) {
    auto state = read_resource_state(app_data);
    if (!state || !state->previous)
        return {};
    return write_resource_state(app_data, *state->version, state->previous, true);
}

Status resources_boot_ok(const fs::path& app_data) {
    auto state = read_resource_state(app_data);
    if (!state || !state->previous)
        return {};
    if (auto written = write_resource_state(app_data, *state->version, std::nullopt, false);
        !written)
        return written;
    remove_quietly(resources_root(app_data) / *state->previous);
    return {};
}

void check_resource_boot(const fs::path& app_data) {
    auto json = read_state_json(app_data);
    if (!json)
        return;
    auto attempted = json->find("attempted");
    if (attempted == json->end() || !attempted->is_boolean() || !attempted->get<bool>())
        return;
    auto version = version_field(*json, "version");
    auto previous = version_field(*json, "previous");
    if (!version || !previous || *version == *previous)
        return;
    fs::path root = resources_root(app_data);
    if (!has_index(root / *previous))
        return;
    if (!write_resource_state(app_data, *previous, std::nullopt, false))
        return;
    remove_quietly(root / *version);
}

} // namespace kelbo::resources
