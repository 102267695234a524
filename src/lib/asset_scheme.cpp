#include "lib/asset_scheme.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <optional>

#include "common/mime.h"
#include "common/percent_decode.h"
#include "lib/path_guard.h"

namespace kelbo {

namespace {

constexpr std::string_view kTextMime = "text/plain; charset=utf-8";

AssetAnswer text_answer(int status, std::string body) {
    return {status, std::string(kTextMime), std::move(body), {}};
}

// "/%2Fhome%2Fa.mp4" decodes to "//home/a.mp4": the URL's own leading '/' goes.
std::string file_path_of(std::string_view uri_path) {
    std::string path = percent_decode(uri_path);
    if (path.size() >= 2 && path[0] == '/' && path[1] == '/')
        path.erase(0, 1);
    return path;
}

struct ByteRange {
    std::uint64_t first = 0, last = 0;
};

std::optional<std::uint64_t> number_of(std::string_view text) {
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    if (text.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

enum class RangeKind { none, satisfiable, unsatisfiable };

// One "bytes=" range against a file of `size` bytes. Anything this does not understand (another
// unit, several ranges, a reversed range) is no range at all: the whole file is served.
RangeKind parse_range(std::string_view header, std::uint64_t size, ByteRange& range) {
    constexpr std::string_view unit = "bytes=";
    while (!header.empty() && header.front() == ' ')
        header.remove_prefix(1);
    if (header.substr(0, unit.size()) != unit)
        return RangeKind::none;
    std::string_view bounds = header.substr(unit.size());
    if (bounds.find(',') != std::string_view::npos)
        return RangeKind::none;
    auto dash = bounds.find('-');
    if (dash == std::string_view::npos)
        return RangeKind::none;
    std::string_view left = bounds.substr(0, dash), right = bounds.substr(dash + 1);
    bool left_blank = left.find_first_not_of(' ') == std::string_view::npos;
    bool right_blank = right.find_first_not_of(' ') == std::string_view::npos;
    if (left_blank) {
        auto suffix = number_of(right);
        if (!suffix)
            return RangeKind::none;
        if (*suffix == 0 || size == 0)
            return RangeKind::unsatisfiable;
        range.first = *suffix >= size ? 0 : size - *suffix;
        range.last = size - 1;
    } else {
        auto first = number_of(left);
        if (!first)
            return RangeKind::none;
        std::optional<std::uint64_t> last;
        if (!right_blank) {
            last = number_of(right);
            if (!last || *last < *first)
                return RangeKind::none;
        }
        if (*first >= size)
            return RangeKind::unsatisfiable;
        range.first = *first;
        range.last = last && *last < size ? *last : size - 1;
    }
    if (range.last - range.first + 1 > kAssetRangeLimit)
        range.last = range.first + kAssetRangeLimit - 1;
    return RangeKind::satisfiable;
}

bool read_at(int fd, std::uint64_t offset, std::size_t count, std::string& out) {
    out.resize(count);
    std::size_t done = 0;
    while (done < count) {
        ssize_t n = ::pread(fd, out.data() + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            break; // the file shrank meanwhile
        done += static_cast<std::size_t>(n);
    }
    out.resize(done);
    return true;
}

} // namespace

static AssetAnswer answer_for(std::string_view uri_path, std::string_view range_header,
                              WholeFile whole) {
    std::string path = file_path_of(uri_path);
    if (!is_plain_absolute_path(path))
        return text_answer(403, "forbidden");

    // O_NONBLOCK so that naming a FIFO cannot hang the scheme handler in open().
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return errno == EACCES || errno == EPERM ? text_answer(403, "forbidden")
                                                 : text_answer(404, "not found");
    Fd file(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return text_answer(404, "not found");
    // Folders, devices and pipes are no media files; reading one could also never end.
    if (!S_ISREG(st.st_mode))
        return text_answer(403, "forbidden");
    auto size = static_cast<std::uint64_t>(st.st_size);

    AssetAnswer answer;
    answer.mime = std::string(mime_for_extension(path));
    answer.headers.emplace_back("Accept-Ranges", "bytes");

    ByteRange range;
    switch (parse_range(range_header, size, range)) {
    case RangeKind::unsatisfiable:
        answer.status = 416;
        answer.mime = std::string(kTextMime);
        answer.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
        return answer;
    case RangeKind::satisfiable: {
        if (!read_at(fd, range.first, static_cast<std::size_t>(range.last - range.first + 1),
                     answer.body))
            return text_answer(500, "read failed");
        if (answer.body.empty())
            return text_answer(500, "read failed");
        range.last = range.first + answer.body.size() - 1;
        answer.status = 206;
        answer.headers.emplace_back("Content-Range", "bytes " + std::to_string(range.first) + "-" +
                                                         std::to_string(range.last) + "/" +
                                                         std::to_string(size));
        return answer;
    }
    case RangeKind::none:
        break;
    }
    answer.status = 200;
    if (whole == WholeFile::open) {
        // A regular file: the reader may block on the disk, which is what it expects.
        int flags = ::fcntl(fd, F_GETFL);
        if (flags >= 0)
            ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        answer.file = std::move(file);
        answer.file_size = size;
        return answer;
    }
    if (!read_at(fd, 0, static_cast<std::size_t>(size), answer.body))
        return text_answer(500, "read failed");
    return answer;
}

AssetAnswer serve_asset_request(std::string_view uri_path, std::string_view range_header,
                                WholeFile whole) {
    AssetAnswer answer = answer_for(uri_path, range_header, whole);
    // The page's origin differs from this scheme's: without these, its fetch() of a local file
    // fails and the range headers stay hidden from it. Media elements need none of them.
    answer.headers.emplace_back("Access-Control-Allow-Origin", std::string(kAssetPageOrigin));
    answer.headers.emplace_back("Access-Control-Allow-Headers", "Range");
    answer.headers.emplace_back("Access-Control-Expose-Headers",
                                "Accept-Ranges, Content-Range, Content-Length");
    return answer;
}

} // namespace kelbo
