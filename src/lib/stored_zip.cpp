#include "lib/stored_zip.h"
#include "common/private_folder.h"
#include "common/unique_fd.h"

#include <cerrno>
#include <expected>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "common/sys_error.h"
#include "common/text_format.h"

namespace kelbo {

namespace {

// The page shows these as they are.
constexpr std::string_view kBrokenHeader = "资源包结构损坏";
constexpr std::string_view kDataDescriptor = "资源包格式不支持（使用了数据描述符）";
constexpr std::string_view kCompressed = "资源包必须是未压缩 zip（请用 npm run build 生成）";
constexpr std::string_view kSizeMismatch = "资源包结构损坏（长度字段不一致）";
constexpr std::string_view kTruncated = "资源包不完整";
constexpr std::string_view kNotUtf8 = "资源包内文件名不是 UTF-8";
constexpr std::string_view kTooLarge = "资源包过大或文件数异常";
constexpr std::string_view kEmptyName = "资源包内含空文件名";
constexpr std::string_view kBadPath = "资源包内含非法路径：{}";
constexpr std::string_view kMakeDirEntry = "创建目录 {} 失败：{}";
constexpr std::string_view kMakeParent = "创建目录失败：{}";
constexpr std::string_view kWriteFile = "写入 {} 失败：{}";
constexpr std::string_view kEmpty = "资源包为空";

constexpr std::size_t kHeaderSize = 30;
constexpr std::uint32_t kLocalSignature = 0x04034B50;
constexpr std::uint16_t kFlagDataDescriptor = 1u << 3;

std::uint16_t read_u16(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      static_cast<unsigned char>(bytes[at + 1]) << 8);
}

std::uint32_t read_u32(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint32_t>(read_u16(bytes, at)) |
           static_cast<std::uint32_t>(read_u16(bytes, at + 2)) << 16;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool is_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        std::uint32_t min, cp;
        if ((c & 0xE0) == 0xC0) {
            len = 2, min = 0x80, cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3, min = 0x800, cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4, min = 0x10000, cp = c & 0x07;
        } else {
            return false;
        }
        if (text.size() - i < len)
            return false;
        for (std::size_t k = 1; k < len; ++k) {
            auto cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xC0) != 0x80)
                return false;
            cp = cp << 6 | (cc & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

bool is_bad_component(std::string_view part) {
    return part.empty() || part == "." || part == ".." ||
           part.find_first_of(std::string_view("\\:\0", 3)) != std::string_view::npos;
}

// Opens (creating where missing) the folder made of `parts` below `root`. Every step refuses a
// link, so a name can never be steered out of the destination. Answers an errno on failure.
std::expected<Fd, int> open_folder(int root, const std::vector<std::string_view>& parts,
                                   std::size_t count, mode_t mode) {
    Fd current(::fcntl(root, F_DUPFD_CLOEXEC, 0));
    if (current.get() < 0)
        return std::unexpected(errno);
    for (std::size_t i = 0; i < count; ++i) {
        std::string name(parts[i]);
        if (::mkdirat(current.get(), name.c_str(), mode) != 0 && errno != EEXIST)
            return std::unexpected(errno);
        int next =
            ::openat(current.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0)
            return std::unexpected(errno);
        current.reset(next);
    }
    return current;
}

int write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

// Consecutive entries usually share a folder; keeping the last one open saves a walk per file.
struct FolderCache {
    std::string key;
    Fd fd;
};

} // namespace

Status extract_stored_zip(std::string_view archive, const std::filesystem::path& destination,
                          const StoredZipLimits& limits) {
    std::size_t pos = 0;
    std::size_t entries = 0;
    std::uint64_t total = 0;
    Fd root;
    FolderCache cache;
    std::vector<std::string_view> parts;
    // A pack unpacked into the data folder is the user's own, as everything there.
    const mode_t folder_mode = in_private_folder(destination) ? 0700 : 0755;
    const mode_t file_mode = in_private_folder(destination) ? 0600 : 0644;

    auto root_fd = [&]() -> int {
        if (root.get() < 0)
            root.reset(::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        return root.get();
    };

    while (archive.size() - pos >= 4 && read_u32(archive, pos) == kLocalSignature) {
        if (archive.size() - pos < kHeaderSize)
            return fail(std::string(kBrokenHeader));
        std::uint16_t flags = read_u16(archive, pos + 6);
        std::uint16_t method = read_u16(archive, pos + 8);
        std::uint32_t packed_size = read_u32(archive, pos + 18);
        std::uint32_t size = read_u32(archive, pos + 22);
        std::uint16_t name_len = read_u16(archive, pos + 26);
        std::uint16_t extra_len = read_u16(archive, pos + 28);
        if (flags & kFlagDataDescriptor)
            return fail(std::string(kDataDescriptor));
        if (method != 0)
            return fail(std::string(kCompressed));
        if (packed_size != size)
            return fail(std::string(kSizeMismatch));

        std::uint64_t data_at = std::uint64_t{pos} + kHeaderSize + name_len + extra_len;
        if (data_at > archive.size() || archive.size() - data_at < size)
            return fail(std::string(kTruncated));
        std::string_view stored_name = archive.substr(pos + kHeaderSize, name_len);
        std::string_view data = archive.substr(static_cast<std::size_t>(data_at), size);
        if (!is_utf8(stored_name))
            return fail(std::string(kNotUtf8));

        if (++entries > limits.max_entries)
            return fail(std::string(kTooLarge));
        total += size;
        if (total > limits.max_total_bytes)
            return fail(std::string(kTooLarge));

        bool is_dir = stored_name.ends_with('/');
        std::string_view name = stored_name;
        while (name.ends_with('/'))
            name.remove_suffix(1);
        if (name.empty())
            return fail(std::string(kEmptyName));

        parts.clear();
        for (std::size_t start = 0;;) {
            std::size_t slash = name.find('/', start);
            parts.push_back(name.substr(start, slash - start));
            if (slash == std::string_view::npos)
                break;
            start = slash + 1;
        }
        for (auto part : parts)
            if (is_bad_component(part))
                return fail(format_text(kBadPath, name));

        if (is_dir) {
            if (root_fd() < 0)
                return fail(format_text(kMakeDirEntry, stored_name, sys_error_text(errno)));
            auto folder = open_folder(root.get(), parts, parts.size(), folder_mode);
            if (!folder)
                return fail(
                    format_text(kMakeDirEntry, stored_name, sys_error_text(folder.error())));
        } else {
            std::size_t cut = name.size() - parts.back().size();
            std::string key(name.substr(0, cut));
            if (cache.fd.get() < 0 || cache.key != key) {
                if (root_fd() < 0)
                    return fail(format_text(kMakeParent, sys_error_text(errno)));
                auto folder = open_folder(root.get(), parts, parts.size() - 1, folder_mode);
                if (!folder)
                    return fail(format_text(kMakeParent, sys_error_text(folder.error())));
                cache.key = std::move(key);
                cache.fd = std::move(*folder);
            }
            std::string file(parts.back());
            Fd out(::openat(cache.fd.get(), file.c_str(),
                            O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, file_mode));
            if (out.get() < 0)
                return fail(format_text(kWriteFile, stored_name, sys_error_text(errno)));
            if (int err = write_all(out.get(), data))
                return fail(format_text(kWriteFile, stored_name, sys_error_text(err)));
            if (::close(out.release()) != 0)
                return fail(format_text(kWriteFile, stored_name, sys_error_text(errno)));
        }
        pos = static_cast<std::size_t>(data_at) + size;
    }
    if (entries == 0)
        return fail(std::string(kEmpty));
    return {};
}

} // namespace kelbo
