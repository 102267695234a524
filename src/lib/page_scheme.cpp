#include "lib/page_scheme.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/mime.h"
#include "common/unique_fd.h"
#include "lib/resource_store.h"

namespace kelbo {

namespace fs = std::filesystem;

namespace {
constexpr const char* kTextPlain = "text/plain; charset=utf-8";

SchemeAnswer text_answer(int status, std::string body) {
    return {status, kTextPlain, std::make_shared<const std::string>(std::move(body))};
}

// The whole file in one buffer of its size; the type is checked on the opened file, so a file
// swapped for a folder or a device between a check and the read is never served.
std::optional<std::string> read_regular_file(const fs::path& file) {
    Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    // The size when opened is what is served; no zero-filling of a buffer about to be read into.
    std::string bytes;
    bool ok = true;
    bytes.resize_and_overwrite(static_cast<std::size_t>(st.st_size), [&](char* p, std::size_t n) {
        std::size_t done = 0;
        while (done < n) {
            ssize_t got = ::read(fd.get(), p + done, n - done);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) ok = false;
            if (got <= 0) break;
            done += static_cast<std::size_t>(got);
        }
        return done;
    });
    if (!ok) return std::nullopt;
    return bytes;
}
} // namespace

SchemeAnswer serve_scheme_request(std::string_view raw_path,
                                  const std::optional<fs::path>& app_data,
                                  const assets::PageAssetSet& assets,
                                  const std::string& builtin_version) {
    std::string_view trimmed = raw_path;
    while (!trimmed.empty() && trimmed.front() == '/') trimmed.remove_prefix(1);
    std::string path = trimmed.empty() ? std::string("index.html") : std::string(trimmed);

    if (path.find("..") != std::string::npos ||
        path.find_first_of(std::string_view("\\:%\0", 4)) != std::string::npos)
        return text_answer(400, "bad path");

    if (app_data) {
        if (auto pack = resources::active_pack_dir(*app_data, builtin_version)) {
            if (auto bytes = read_regular_file(*pack / path))
                return {200, std::string(mime_for_extension(path)),
                        std::make_shared<const std::string>(std::move(*bytes))};
            return text_answer(404, "404 " + path);
        }
    }

    if (auto found = assets.resolve_page_asset(path)) return {200, found->mime, found->bytes};
    return text_answer(404, "404 " + path);
}

} // namespace kelbo
