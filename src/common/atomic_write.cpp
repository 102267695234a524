#include "common/atomic_write.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include <openssl/evp.h>

#include "common/file_copy.h"
#include "common/file_read.h"
#include "common/private_folder.h"
#include "common/sys_error.h"
#include "common/text_format.h"
#include "common/unique_fd.h"

namespace kelbo {

namespace fs = std::filesystem;

namespace {

int write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        auto n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

// Makes the rename durable. File systems that cannot sync a folder say so with EINVAL; there is
// nothing more to do on them.
int sync_folder(const fs::path& folder) {
    Fd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0)
        return errno;
    if (::fsync(dir.get()) != 0 && errno != EINVAL && errno != ENOTSUP)
        return errno;
    return 0;
}

std::atomic<FolderSync> g_folder_sync{&sync_folder};

// Locks by path --------------------------------------------------------------------------------

// Two names of one file (a link to the project folder, a trailing "/.") must meet at one lock.
std::string lock_key(const fs::path& path) {
    std::error_code ec;
    fs::path real = fs::weakly_canonical(path, ec);
    return (ec ? path.lexically_normal() : real).string();
}

std::shared_ptr<std::mutex> mutex_for(const fs::path& path) {
    static std::mutex registry_lock;
    static std::unordered_map<std::string, std::weak_ptr<std::mutex>> registry;
    static std::size_t since_sweep = 0;
    std::string key = lock_key(path);
    std::lock_guard guard(registry_lock);
    // Locks nobody holds are dropped now and then, so the table stays as small as the writes
    // under way.
    if (++since_sweep >= 256) {
        since_sweep = 0;
        std::erase_if(registry, [](const auto& entry) { return entry.second.expired(); });
    }
    auto& slot = registry[key];
    auto mutex = slot.lock();
    if (!mutex) {
        mutex = std::make_shared<std::mutex>();
        slot = mutex;
    }
    return mutex;
}

// Versions -------------------------------------------------------------------------------------

struct Sha256 {
    Sha256() : ctx(EVP_MD_CTX_new()) { EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr); }
    ~Sha256() { EVP_MD_CTX_free(ctx); }
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void add(std::string_view bytes) { EVP_DigestUpdate(ctx, bytes.data(), bytes.size()); }
    std::string hex() {
        unsigned char md[EVP_MAX_MD_SIZE];
        unsigned int len = 0;
        EVP_DigestFinal_ex(ctx, md, &len);
        static constexpr char digits[] = "0123456789abcdef";
        std::string out;
        out.reserve(len * 2);
        for (unsigned int i = 0; i < len; ++i) {
            out += digits[md[i] >> 4];
            out += digits[md[i] & 15];
        }
        return out;
    }
    EVP_MD_CTX* ctx;
};

std::int64_t mtime_ns(const struct stat& st) {
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

FileTag make_tag(std::uint64_t size, std::int64_t mtime, const std::string& sha) {
    return std::to_string(size) + "-" + std::to_string(mtime) + "-" + sha;
}

struct ReadFile {
    std::optional<std::string> bytes; // kept only when asked for
    FileTag tag;
};

// The file's tag (and bytes) from one open descriptor, so that size, time and content all
// describe the same file. ENOENT says it is not there.
std::expected<ReadFile, int> read_file(const fs::path& path, bool keep_bytes) {
    auto opened = open_regular_for_reading(path);
    if (!opened)
        return std::unexpected(opened.error());
    Fd fd = std::move(opened->fd);
    const struct stat st = opened->st;
    ReadFile out;
    if (keep_bytes) {
        out.bytes.emplace();
        if (S_ISREG(st.st_mode) && st.st_size > 0)
            out.bytes->reserve(static_cast<std::size_t>(st.st_size));
    }
    Sha256 sha;
    std::uint64_t size = 0;
    char chunk[65536];
    for (;;) {
        ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(errno);
        }
        if (n == 0)
            break;
        std::string_view piece(chunk, static_cast<std::size_t>(n));
        sha.add(piece);
        size += piece.size();
        if (out.bytes)
            out.bytes->append(piece);
    }
    out.tag = make_tag(size, mtime_ns(st), sha.hex());
    return out;
}

std::expected<std::optional<FileTag>, int> current_tag(const fs::path& path) {
    auto read = read_file(path, false);
    if (!read) {
        if (read.error() == ENOENT)
            return std::nullopt;
        return std::unexpected(read.error());
    }
    return std::optional<FileTag>(std::move(read->tag));
}

// Unique within the process by the counter, and between processes by the random start.
std::string temp_suffix() {
    static const std::uint64_t start = [] {
        std::random_device rd;
        return (static_cast<std::uint64_t>(rd()) << 32) ^ rd();
    }();
    static std::atomic<std::uint64_t> count{0};
    // An odd step visits every 64-bit value before it repeats one.
    std::uint64_t n = start + count.fetch_add(1, std::memory_order_relaxed) * 0x9E3779B97F4A7C15ull;
    char out[24];
    std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(n));
    return out;
}

bool is_hex16(std::string_view s) {
    if (s.size() != 16)
        return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

} // namespace

PathLock::PathLock(const fs::path& path) : mutex_(mutex_for(path)), held_(*mutex_) {}

Result<std::optional<FileTag>> file_tag(const fs::path& path) {
    auto tag = current_tag(path);
    if (!tag)
        return fail(sys_error_text(tag.error()));
    return *tag;
}

Result<TaggedBytes> read_tagged(const fs::path& path) {
    PathLock lock(path);
    auto read = read_file(path, true);
    if (!read)
        return fail(path_error_text(read.error(), path));
    return TaggedBytes{std::move(*read->bytes), std::move(read->tag)};
}

bool TagSet::holds(const std::optional<FileTag>& now) const {
    if (!now)
        return false;
    return any || std::find(tags.begin(), tags.end(), *now) != tags.end();
}

bool Expectation::admits(const std::optional<FileTag>& now) const {
    switch (kind) {
    case Kind::any:
        return true;
    case Kind::absent:
        return !now.has_value();
    case Kind::present:
        return now.has_value();
    case Kind::version:
        return now.has_value() && *now == tag;
    case Kind::lists:
        return (!match || match->holds(now)) && !(none_match && none_match->holds(now));
    }
    return false;
}

void set_folder_sync_for_tests(FolderSync sync) {
    g_folder_sync.store(sync ? sync : &sync_folder);
}

std::expected<MadeFolders, WriteFailure> make_folders_below(const fs::path& root,
                                                            const fs::path& folder) {
    struct stat st {};
    if (::stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return std::unexpected(WriteFailure{WriteStep::missing_root, ENOENT});
    fs::path rel = folder.lexically_relative(root);
    if (rel.empty() || *rel.begin() == "..")
        return std::unexpected(WriteFailure{WriteStep::make_folder, EXDEV});
    MadeFolders made;
    fs::path at = root;
    for (const auto& piece : rel) {
        if (piece == "." || piece.empty())
            continue;
        at /= piece;
        if (::mkdir(at.c_str(), new_folder_mode(at)) == 0)
            made.push_back(at);
        else if (errno != EEXIST) {
            int code = errno;
            for (auto it = made.rbegin(); it != made.rend(); ++it)
                ::rmdir(it->c_str());
            return std::unexpected(WriteFailure{WriteStep::make_folder, code});
        }
    }
    return made;
}

namespace {

std::expected<MadeFolders, WriteFailure> make_folders(const fs::path& folder,
                                                      const ReplaceOptions& options) {
    if (!options.make_folders || folder.empty())
        return MadeFolders{};
    if (!options.folders_below.empty())
        return make_folders_below(options.folders_below, folder);
    // Anywhere: from the nearest folder that exists.
    fs::path root = folder;
    struct stat st {};
    bool found = false;
    while (!(found = ::stat(root.c_str(), &st) == 0) && root.has_relative_path() &&
           root != root.parent_path())
        root = root.parent_path();
    if (found && !S_ISDIR(st.st_mode))
        return std::unexpected(WriteFailure{WriteStep::make_folder, ENOTDIR});
    if (root == folder)
        return MadeFolders{};
    auto made = make_folders_below(root.empty() ? fs::path(".") : root,
                                   root.empty() ? fs::path(".") / folder : folder);
    // What stands there is no folder.
    if (!made && made.error().step == WriteStep::missing_root)
        return std::unexpected(WriteFailure{WriteStep::make_folder, ENOTDIR});
    return made;
}

} // namespace

std::expected<WriteOutcome, WriteFailure> write_if(const fs::path& path, std::string_view bytes,
                                                   const Expectation& expected,
                                                   const ReplaceOptions& options) {
    auto failed = [](WriteStep step, int code) {
        return std::unexpected(WriteFailure{step, code});
    };
    PathLock lock(path);
    const fs::path folder = path.parent_path();
    struct stat old {};
    const bool exists = ::lstat(path.c_str(), &old) == 0;
    // A folder in the target's place is never replaced, and nothing is written beside it.
    if (exists && S_ISDIR(old.st_mode))
        return failed(WriteStep::replace, EISDIR);
    if (exists) {
        // What a link leads to decides; a link that leads nowhere is replaced as before.
        struct stat target = old;
        if (S_ISLNK(old.st_mode) && ::stat(path.c_str(), &target) != 0)
            target = old;
        if (S_ISDIR(target.st_mode))
            return failed(WriteStep::replace, EISDIR);
        // A pipe, a device or a socket is the user's, not a file of the project.
        if (!S_ISREG(target.st_mode) && !S_ISLNK(target.st_mode))
            return failed(WriteStep::replace, not_regular_code(target.st_mode));
        // A file that is there but cannot be read now is not known to be gone: writing over it
        // would lose what it holds without anyone having seen it.
        if (S_ISREG(target.st_mode))
            if (auto readable = open_regular_for_reading(path); !readable)
                return failed(WriteStep::replace, readable.error());
    }

    // The condition comes first: a refused write leaves no trace, not even a folder.
    if (expected.kind != Expectation::Kind::any) {
        auto now = current_tag(path);
        if (!now)
            return failed(WriteStep::replace, now.error());
        if (!expected.admits(*now))
            return WriteOutcome{false, std::move(*now)};
    }
    auto made = make_folders(folder, options);
    if (!made)
        return std::unexpected(made.error());
    // A write that fails leaves the folders as it found them.
    auto undo_folders = [&] {
        for (auto it = made->rbegin(); it != made->rend(); ++it)
            ::rmdir(it->c_str());
    };

    std::string tmp;
    Fd fd;
    for (int attempt = 0; attempt < 4 && fd.get() < 0; ++attempt) {
        tmp = path.string() + "." + temp_suffix() + ".tmp";
        fd.reset(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, new_file_mode(path)));
        if (fd.get() < 0 && errno != EEXIST)
            break;
    }
    if (fd.get() < 0) {
        int code = errno;
        undo_folders();
        return failed(WriteStep::write_temp, code);
    }
    struct stat written {};
    int err = 0;
    // The replaced file keeps its permissions.
    if (exists && S_ISREG(old.st_mode) && ::fchmod(fd.get(), old.st_mode & 07777) != 0)
        err = errno;
    if (err == 0)
        err = write_all(fd.get(), bytes);
    // The content must be on disk before the name points at it, or a power cut could leave the
    // target empty.
    if (err == 0 && ::fsync(fd.get()) != 0)
        err = errno;
    if (err == 0 && ::fstat(fd.get(), &written) != 0)
        err = errno;
    if (err == 0 && ::close(fd.release()) != 0)
        err = errno;
    if (err != 0) {
        ::unlink(tmp.c_str());
        undo_folders();
        return failed(WriteStep::write_temp, err);
    }
    // The copy of the previous version takes its name only once the new one has: a write that
    // fails keeps the older copy.
    std::string bak_tmp;
    if (exists && options.keep_backup) {
        bak_tmp = path.string() + ".bak." + temp_suffix() + ".tmp";
        if (copy_file_to(path, bak_tmp, false) != 0) {
            ::unlink(bak_tmp.c_str());
            bak_tmp.clear();
        }
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        err = errno;
        ::unlink(tmp.c_str());
        if (!bak_tmp.empty())
            ::unlink(bak_tmp.c_str());
        undo_folders();
        return failed(WriteStep::commit, err);
    }
    if (!bak_tmp.empty() && ::rename(bak_tmp.c_str(), (path.string() + ".bak").c_str()) != 0)
        ::unlink(bak_tmp.c_str()); // a copy that cannot be kept is ignored, as its copy would be
    // The new bytes are in place; only their survival of a power cut is in doubt now.
    if (err = g_folder_sync.load()(folder); err != 0)
        std::fprintf(stderr, "%s\n",
                     format_text("folder sync after writing {} failed: {}", path.string(),
                                 sys_error_text(err))
                         .c_str());

    // Every writer of this process waits on the lock; only another program could have put a
    // file of its own in place since the rename. Then these bytes are not what the file holds.
    struct stat now {};
    if (::lstat(path.c_str(), &now) != 0 || now.st_ino != written.st_ino ||
        now.st_dev != written.st_dev) {
        auto tag = current_tag(path);
        return WriteOutcome{false, tag ? std::move(*tag) : std::nullopt};
    }
    Sha256 sha;
    sha.add(bytes);
    return WriteOutcome{true, make_tag(bytes.size(), mtime_ns(written), sha.hex())};
}

std::expected<WriteOutcome, int> remove_if(const fs::path& path, const Expectation& expected) {
    PathLock lock(path);
    if (expected.kind != Expectation::Kind::any) {
        auto now = current_tag(path);
        if (!now)
            return std::unexpected(now.error());
        if (!expected.admits(*now))
            return WriteOutcome{false, std::move(*now)};
    }
    if (::unlink(path.c_str()) != 0)
        return std::unexpected(errno);
    return WriteOutcome{true, std::nullopt};
}

std::expected<void, WriteFailure> replace_file(const fs::path& path, std::string_view bytes,
                                               const ReplaceOptions& options) {
    auto done = write_if(path, bytes, Expectation::anything(), options);
    if (!done)
        return std::unexpected(done.error());
    return {};
}

Status atomic_write(const fs::path& path, std::string_view bytes) {
    auto done = replace_file(path, bytes);
    if (!done)
        return fail(sys_error_text(done.error().code));
    return {};
}

std::optional<std::string> temp_target(std::string_view name) {
    constexpr std::string_view ext = ".tmp";
    if (!name.ends_with(ext))
        return std::nullopt;
    std::string_view stem = name.substr(0, name.size() - ext.size());
    if (auto dot = stem.rfind('.'); dot != std::string_view::npos && is_hex16(stem.substr(dot + 1)))
        stem = stem.substr(0, dot);
    if (stem.empty())
        return std::nullopt;
    return std::string(stem);
}

std::size_t remove_crash_temps(const fs::path& folder) {
    std::vector<std::pair<std::string, std::string>> found; // temp name, target name
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(dir)) {
            if (e->d_type != DT_REG && e->d_type != DT_UNKNOWN)
                continue;
            auto target = temp_target(e->d_name);
            // Only the project's own files and the copies kept of them: a ".tmp" of the user's
            // stays where it is. A copy is made under the lock of the file it is a copy of.
            if (target && target->ends_with(".json.bak"))
                target->resize(target->size() - 4);
            if (target && target->ends_with(".json"))
                found.emplace_back(e->d_name, std::move(*target));
        }
        ::closedir(dir);
    }
    std::size_t removed = 0;
    for (auto& [name, target] : found) {
        // A write under way holds its target's lock for as long as its temp file exists.
        PathLock lock(folder / target);
        fs::path temp = folder / name;
        struct stat st {};
        if (::lstat(temp.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::unlink(temp.c_str()) == 0)
            ++removed;
    }
    return removed;
}

} // namespace kelbo
