#include "lib/page_scheme.h"

#include <fstream>
#include <sstream>

#include "common/mime.h"
#include "lib/resource_store.h"

namespace kelbo {

namespace fs = std::filesystem;

namespace {
constexpr const char* kTextPlain = "text/plain; charset=utf-8";

SchemeAnswer text_answer(int status, std::string body) {
    return {status, kTextPlain, std::make_shared<const std::string>(std::move(body))};
}

std::optional<std::string> read_regular_file(const fs::path& file) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream buf;
    buf << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return std::move(buf).str();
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
