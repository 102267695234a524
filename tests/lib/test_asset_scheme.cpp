#include "lib/asset_scheme.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using kelbo::AssetAnswer;
using kelbo::serve_asset_request;

namespace {

// encodeURIComponent: everything but the unreserved characters, '/' included.
std::string encode_component(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '!' || c == '~' ||
            c == '*' || c == '\'' || c == '(' || c == ')') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

std::string header(const AssetAnswer& a, const std::string& name) {
    for (auto& [key, value] : a.headers)
        if (key == name)
            return value;
    return "-";
}

class AssetSchemeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "kelbo-asset-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        for (int i = 0; i < 1000; ++i)
            bytes_.push_back(static_cast<char>(i % 251));
        file_ = dir_ / "我的 视频 #1.mp4";
        std::ofstream(file_, std::ios::binary) << bytes_;
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string uri_of(const fs::path& p) const { return std::string("/").append(encode_component(p.string())); }

    fs::path dir_, file_;
    std::string bytes_;
};

TEST_F(AssetSchemeTest, RangesOfOneFile) {
    struct Case {
        std::string range;
        int status;
        std::string content_range;
        std::size_t first, count; // the body is bytes_[first, first + count)
    };
    const Case cases[] = {
        {"", 200, "-", 0, 1000},
        {"bytes=0-9", 206, "bytes 0-9/1000", 0, 10},
        {"bytes=990-", 206, "bytes 990-999/1000", 990, 10},
        {"bytes=-5", 206, "bytes 995-999/1000", 995, 5},
        {"bytes=-5000", 206, "bytes 0-999/1000", 0, 1000},
        {"bytes=500-100000", 206, "bytes 500-999/1000", 500, 500},
        {"bytes=999-999", 206, "bytes 999-999/1000", 999, 1},
        {"bytes=1000-", 416, "bytes */1000", 0, 0},
        {"bytes=2000-3000", 416, "bytes */1000", 0, 0},
        {"bytes=-0", 416, "bytes */1000", 0, 0},
        // Ranges this scheme does not understand are ignored: the whole file.
        {"bytes=9-2", 200, "-", 0, 1000},
        {"bytes=abc", 200, "-", 0, 1000},
        {"bytes=1-x", 200, "-", 0, 1000},
        {"items=0-9", 200, "-", 0, 1000},
        {"bytes=0-1,5-6", 200, "-", 0, 1000},
        {"bytes=99999999999999999999999-", 200, "-", 0, 1000},
    };
    for (const auto& c : cases) {
        auto a = serve_asset_request(uri_of(file_), c.range);
        EXPECT_EQ(a.status, c.status) << c.range;
        EXPECT_EQ(header(a, "Content-Range"), c.content_range) << c.range;
        EXPECT_EQ(header(a, "Accept-Ranges"), "bytes") << c.range;
        EXPECT_EQ(header(a, "Access-Control-Allow-Origin"), "kelbo://localhost") << c.range;
        EXPECT_NE(header(a, "Access-Control-Expose-Headers").find("Content-Range"), std::string::npos);
        if (c.status != 416) {
            EXPECT_EQ(a.mime, "video/mp4") << c.range;
            EXPECT_EQ(a.body, bytes_.substr(c.first, c.count)) << c.range;
        } else {
            EXPECT_TRUE(a.body.empty()) << c.range;
        }
    }
}

// For the window's scheme a whole file is not read but handed over open, for the web view to
// read in pieces; everything else about the answer stays the same.
TEST_F(AssetSchemeTest, WholeFilesCanBeHandedOverOpen) {
    struct Case {
        std::string range;
        int status;
        bool open; // the file is handed over instead of a body
    };
    const Case cases[] = {
        {"", 200, true},          {"bytes=9-2", 200, true},   {"bytes=0-1,5-6", 200, true},
        {"bytes=0-9", 206, false}, {"bytes=1000-", 416, false},
    };
    for (const auto& c : cases) {
        auto a = serve_asset_request(uri_of(file_), c.range, kelbo::WholeFile::open);
        EXPECT_EQ(a.status, c.status) << c.range;
        EXPECT_EQ(header(a, "Accept-Ranges"), "bytes") << c.range;
        EXPECT_EQ(header(a, "Access-Control-Allow-Origin"), "kelbo://localhost") << c.range;
        EXPECT_EQ(a.file.get() >= 0, c.open) << c.range;
        if (!c.open)
            continue;
        EXPECT_EQ(a.mime, "video/mp4");
        EXPECT_TRUE(a.body.empty());
        EXPECT_EQ(a.file_size, bytes_.size());
        EXPECT_EQ(::fcntl(a.file.get(), F_GETFL) & O_NONBLOCK, 0) << "read as a plain file";
        std::string read(bytes_.size() + 1, '\0');
        ASSERT_EQ(::read(a.file.get(), read.data(), read.size()), static_cast<ssize_t>(bytes_.size()));
        read.resize(bytes_.size());
        EXPECT_EQ(read, bytes_);
    }
    EXPECT_EQ(serve_asset_request(uri_of(dir_), "", kelbo::WholeFile::open).file.get(), -1);
    EXPECT_EQ(serve_asset_request(uri_of(dir_ / "missing"), "", kelbo::WholeFile::open).status, 404);
}

TEST_F(AssetSchemeTest, LongRangesAreServedInPieces) {
    fs::path film = dir_ / "film.webm";
    std::string big(kelbo::kAssetRangeLimit + 4096, 'x');
    big.back() = 'z';
    std::ofstream(film, std::ios::binary) << big;
    std::string size = std::to_string(big.size());

    auto first = serve_asset_request(uri_of(film), "bytes=0-");
    EXPECT_EQ(first.status, 206);
    EXPECT_EQ(first.body.size(), kelbo::kAssetRangeLimit);
    EXPECT_EQ(header(first, "Content-Range"),
              "bytes 0-" + std::to_string(kelbo::kAssetRangeLimit - 1) + "/" + size);

    auto rest =
        serve_asset_request(uri_of(film), "bytes=" + std::to_string(kelbo::kAssetRangeLimit) + "-");
    EXPECT_EQ(rest.status, 206);
    EXPECT_EQ(rest.body.size(), 4096u);
    EXPECT_EQ(rest.body.back(), 'z');
    EXPECT_EQ(rest.mime, "video/webm");
}

TEST_F(AssetSchemeTest, PathsAreDecodedAndChecked) {
    // Unencoded slashes address the same file as an encoded path.
    std::string plain = (dir_ / "").string() + encode_component(file_.filename().string());
    auto a = serve_asset_request(plain, "");
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, bytes_);

    fs::create_directory(dir_ / "sub");
    std::ofstream(dir_ / "note.txt") << "n";
    struct Case {
        std::string uri;
        int status;
    };
    const Case cases[] = {
        {uri_of(dir_ / "note.txt"), 206},
        {uri_of(dir_ / "sub"), 403},
        {uri_of(dir_ / "missing.mp4"), 404},
        {uri_of(dir_ / "sub" / ".." / "note.txt"), 403},
        {dir_.string() + "/sub/%2E%2E/note.txt", 403},
        {"relative%2Fnote.txt", 403},
        {uri_of(dir_ / "note.txt") + "%00.mp4", 403},
        {dir_.string() + "/50%zz.txt", 404}, // a bad escape stays literal
    };
    for (const auto& c : cases) {
        auto answer = serve_asset_request(c.uri, "bytes=0-");
        EXPECT_EQ(answer.status, c.status) << c.uri;
        if (c.status >= 400) {
            EXPECT_FALSE(answer.body.empty()) << c.uri;
            EXPECT_EQ(answer.mime, "text/plain; charset=utf-8") << c.uri;
        }
        // The page reads refusals too, so they carry the same permission to be read.
        EXPECT_EQ(header(answer, "Access-Control-Allow-Origin"), "kelbo://localhost") << c.uri;
    }
    std::ofstream(dir_ / "50%zz.txt") << "p";
    EXPECT_EQ(serve_asset_request(dir_.string() + "/50%zz.txt", "").body, "p");
}

} // namespace
