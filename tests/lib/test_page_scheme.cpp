#include <filesystem>
#include <fstream>
#include <vector>

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include "lib/page_assets.h"
#include "lib/page_scheme.h"
#include "lib/resource_store.h"

using namespace kelbo;
namespace fs = std::filesystem;

namespace {

const std::string kIndex = "<!DOCTYPE html><html lang=\"zh-CN\"><body><div id=\"root\"></div></body></html>";
const std::string kScript = "console.log('app')";
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(64, '\x01');

// A small compiled-in set made the way the build makes it: raw Brotli streams under their keys.
class TestAssets {
  public:
    TestAssets() {
        add("/index.html", kIndex);
        add("/assets/app-abc.js", kScript);
        add("/assets/logo.png", kPng);
        add("/assets/readme.txt", "plain words");
        add("/assets/icon.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>");
        for (size_t i = 0; i < keys_.size(); ++i)
            table_.push_back({keys_[i].c_str(), streams_[i].data(), streams_[i].data() + streams_[i].size(),
                              sizes_[i]});
    }
    assets::PageAssetSet set() const { return assets::PageAssetSet(table_); }

  private:
    void add(std::string key, const std::string& raw) {
        std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(raw.size()) + 16);
        size_t n = out.size();
        BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, raw.size(),
                              reinterpret_cast<const uint8_t*>(raw.data()), &n, out.data());
        out.resize(n);
        keys_.push_back(std::move(key));
        streams_.push_back(std::move(out));
        sizes_.push_back(raw.size());
    }
    std::vector<std::string> keys_;
    std::vector<std::vector<unsigned char>> streams_;
    std::vector<size_t> sizes_;
    std::vector<assets::EmbeddedAsset> table_;
};

class PageSchemeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        app_data_ = fs::temp_directory_path() / ("kelbo-scheme-" + std::to_string(::getpid()));
        fs::remove_all(app_data_);
        fs::create_directories(app_data_);
    }
    void TearDown() override { fs::remove_all(app_data_); }
    SchemeAnswer get(std::string_view path) {
        return serve_scheme_request(path, app_data_, assets_.set(), "1.1.2");
    }
    void write(const fs::path& rel, const std::string& text) {
        fs::create_directories((app_data_ / rel).parent_path());
        std::ofstream(app_data_ / rel, std::ios::binary) << text;
    }
    TestAssets assets_;
    fs::path app_data_;
};

} // namespace

TEST_F(PageSchemeTest, CompiledInLookupAndFallbacks) {
    struct Case {
        const char* path;
        const std::string* body;
        const char* mime;
    } cases[] = {
        {"/", &kIndex, "text/html"},
        {"", &kIndex, "text/html"},
        {"///", &kIndex, "text/html"},
        {"/index.html", &kIndex, "text/html"},
        {"//assets/app-abc.js", &kScript, "text/javascript"},
        {"/assets//app-abc.js", &kScript, "text/javascript"},
        {"/assets/./app-abc.js", &kScript, "text/javascript"},
        {"/settings/profile", &kIndex, "text/html"},
        {"/assets/", &kIndex, "text/html"},
        {"/INDEX.HTML", &kIndex, "text/html"},
        // A missing module gets the entry page, recognised as HTML by its content.
        {"/assets/missing.js", &kIndex, "text/html"},
        {"/assets/logo.png", &kPng, "image/png"},
    };
    for (auto& c : cases) {
        SchemeAnswer a = get(c.path);
        EXPECT_EQ(a.status, 200) << c.path;
        ASSERT_TRUE(a.body) << c.path;
        EXPECT_EQ(*a.body, *c.body) << c.path;
        EXPECT_EQ(a.mime, c.mime) << c.path;
    }
    EXPECT_EQ(get("/assets/readme.txt").mime, "text/plain");
    EXPECT_EQ(get("/assets/icon.svg").mime, "image/svg+xml");
}

TEST_F(PageSchemeTest, BadPathsAreRefused) {
    for (const char* path : {"/../etc/passwd", "/a..b.js", "/assets\\app.js", "/C:/x", "/%2e%2e/x",
                             "/index.html%00"}) {
        SchemeAnswer a = get(path);
        EXPECT_EQ(a.status, 400) << path;
        EXPECT_EQ(*a.body, "bad path") << path;
        EXPECT_EQ(a.mime, "text/plain; charset=utf-8") << path;
    }
    std::string nul("/a\0b", 4);
    EXPECT_EQ(get(nul).status, 400);
}

TEST_F(PageSchemeTest, ActivePackServesItsFilesWithoutFallback) {
    write("dist/2.0.0/index.html", "<html>pack</html>");
    write("dist/2.0.0/assets/LOGO.PNG", "png-bytes");
    write("dist/2.0.0/assets/archive.tar.gz", "gz");
    ASSERT_TRUE(resources::write_resource_state(app_data_, "2.0.0", std::nullopt, false));

    SchemeAnswer index = get("/");
    EXPECT_EQ(index.status, 200);
    EXPECT_EQ(*index.body, "<html>pack</html>");
    EXPECT_EQ(index.mime, "text/html; charset=utf-8");
    EXPECT_EQ(get("/assets/LOGO.PNG").mime, "image/png");
    EXPECT_EQ(get("/assets/archive.tar.gz").mime, "application/octet-stream");

    SchemeAnswer missing = get("//settings/profile");
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(*missing.body, "404 settings/profile");

    // Without its entry page the pack is incomplete: the compiled-in page is served instead.
    fs::remove(app_data_ / "dist/2.0.0/index.html");
    EXPECT_EQ(*get("/").body, kIndex);
}

TEST_F(PageSchemeTest, PackOlderThanTheBuiltInPageIsNotServed) {
    write("dist/1.0.0/index.html", "<html>old</html>");
    ASSERT_TRUE(resources::write_resource_state(app_data_, "1.0.0", std::nullopt, false));
    EXPECT_EQ(*get("/").body, kIndex);
}

TEST(PageAssets, EveryKeyReturnsItsOwnBytesAndIsKeptDecompressed) {
    TestAssets t;
    auto set = t.set();
    for (auto& e : set.entries()) {
        auto a = set.get_page_asset(e.key);
        ASSERT_TRUE(a) << e.key;
        EXPECT_EQ(a->size(), e.raw_size);
        EXPECT_EQ(a.get(), set.get_page_asset(e.key).get()) << "decompressed once";
        auto resolved = set.resolve_page_asset(std::string(e.key).substr(1));
        ASSERT_TRUE(resolved);
        EXPECT_EQ(*resolved->bytes, *a);
    }
    EXPECT_FALSE(set.get_page_asset("index.html"));
}
