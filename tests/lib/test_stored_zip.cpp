#include "lib/stored_zip.h"
#include "../support/file_bytes.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

#include "zip_fixture.h"

namespace fs = std::filesystem;
using kelbo::extract_stored_zip;
using kelbo::StoredZipLimits;
using kelbo::test::local_entry;
using kelbo::test::zip_of;
using kelbo::test::ZipEntry;

namespace {

class StoredZipTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "kelbo-zip-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        base_ = pattern;
        dest_ = base_ / "dest";
        fs::create_directory(dest_);
    }
    void TearDown() override { fs::remove_all(base_); }

    static std::string read(const fs::path& p) { return kelbo::test::read_file(p); }
    // Everything below the destination, as "name" or "name/" lines in sorted order.
    std::string tree() const {
        std::vector<std::string> names;
        for (auto& e : fs::recursive_directory_iterator(dest_))
            names.push_back(fs::relative(e.path(), dest_).string() + (e.is_directory() ? "/" : ""));
        std::sort(names.begin(), names.end());
        std::string out;
        for (auto& n : names)
            out += n + "\n";
        return out;
    }

    fs::path base_, dest_;
};

struct Refusal {
    const char* label;
    std::string archive;
    std::string message;
    StoredZipLimits limits = {};
};

std::string with_name(std::string name) {
    return zip_of({{.name = std::move(name), .data = "x"}});
}

TEST_F(StoredZipTest, RefusesEachBrokenOrUnsafeArchiveWithItsText) {
    std::string header_only = local_entry({.name = "a", .data = ""}).substr(0, 20);
    std::string long_data = local_entry({.name = "a.txt", .data = "0123456789"});
    long_data.resize(long_data.size() - 3);
    std::string long_name = local_entry({.name = "abcdef", .data = ""});
    long_name.resize(long_name.size() - 2);

    std::vector<Refusal> cases = {
        {"header cut short", "PK\x03\x04" + header_only.substr(4), "资源包结构损坏"},
        {"data descriptor flag with right sizes", zip_of({{.name = "a", .data = "x", .flags = 8}}),
         "资源包格式不支持（使用了数据描述符）"},
        {"deflated entry", zip_of({{.name = "a", .data = "x", .method = 8}}),
         "资源包必须是未压缩 zip（请用 npm run build 生成）"},
        {"sizes differ", zip_of({{.name = "a", .data = "x", .packed_size = 0}}),
         "资源包结构损坏（长度字段不一致）"},
        {"data runs past the end", long_data, "资源包不完整"},
        {"name runs past the end", long_name, "资源包不完整"},
        {"size field past the end",
         local_entry({.name = "a", .data = "", .packed_size = 5, .size = 5}), "资源包不完整"},
        {"name not UTF-8", with_name("a\xff.js"), "资源包内文件名不是 UTF-8"},
        {"overlong UTF-8", with_name("\xc0\xaf"), "资源包内文件名不是 UTF-8"},
        {"UTF-16 surrogate", with_name("\xed\xa0\x80"), "资源包内文件名不是 UTF-8"},
        {"empty name", with_name(""), "资源包内含空文件名"},
        {"slashes only", with_name("///"), "资源包内含空文件名"},
        {"leading slash", with_name("/index.html"), "资源包内含非法路径：/index.html"},
        {"parent at the start", with_name("../evil.js"), "资源包内含非法路径：../evil.js"},
        {"parent inside", with_name("a/../../evil.js"), "资源包内含非法路径：a/../../evil.js"},
        {"parent folder entry", with_name("..//"), "资源包内含非法路径：.."},
        {"dot component", with_name("./a.js"), "资源包内含非法路径：./a.js"},
        {"doubled slash", with_name("a//b.js"), "资源包内含非法路径：a//b.js"},
        {"backslash", with_name("a\\..\\b.js"), "资源包内含非法路径：a\\..\\b.js"},
        {"drive letter", with_name("C:/x.js"), "资源包内含非法路径：C:/x.js"},
        {"stream name", with_name("a.js:s"), "资源包内含非法路径：a.js:s"},
        {"code zero", with_name(std::string("a\0b", 3)),
         std::string("资源包内含非法路径：a\0b", std::string("资源包内含非法路径：").size() + 3)},
        {"too many entries",
         zip_of({{.name = "a", .data = "1"}, {.name = "b", .data = "2"}, {.name = "c"}}),
         "资源包过大或文件数异常",
         {.max_entries = 2}},
        {"total size past the limit",
         zip_of({{.name = "a", .data = "123456"}, {.name = "b/", .data = "12345"}}),
         "资源包过大或文件数异常",
         {.max_total_bytes = 10}},
        {"plain text", "just some text, not an archive", "资源包为空"},
        {"end record only", zip_of({}), "资源包为空"},
        {"nothing at all", "", "资源包为空"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto r = extract_stored_zip(c.archive, dest_, c.limits);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), c.message);
    }
    // No refusal ever wrote anything outside the destination.
    for (auto& e : fs::directory_iterator(base_))
        EXPECT_EQ(e.path(), dest_);
}

TEST_F(StoredZipTest, WritesFilesAndFoldersAsStored) {
    std::string binary("\0\x01\xff PK\x03\x04 inside", 16);
    std::string archive = zip_of({
        {.name = "index.html", .data = "<html></html>"},
        {.name = "assets/", .data = ""},
        {.name = "assets/js/app.js", .data = "console.log(1)", .crc = 0xDEADBEEF},
        {.name = "assets/a..b.js", .data = "dots"},
        {.name = "deep//", .data = "skipped bytes"},
        {.name = "bin.dat", .data = binary, .flags = 1u << 11, .extra = "EXTRA"},
        {.name = "图片/标志.png", .data = "png"},
        {.name = "index.html", .data = "second wins"},
    });
    ASSERT_TRUE(extract_stored_zip(archive, dest_).has_value());
    EXPECT_EQ(tree(), "assets/\nassets/a..b.js\nassets/js/\nassets/js/app.js\nbin.dat\ndeep/\n"
                      "index.html\n图片/\n图片/标志.png\n");
    EXPECT_EQ(read(dest_ / "index.html"), "second wins");
    EXPECT_EQ(read(dest_ / "assets/js/app.js"), "console.log(1)");
    EXPECT_EQ(read(dest_ / "bin.dat"), binary);
}

TEST_F(StoredZipTest, IgnoresWhatFollowsTheLastLocalEntry) {
    std::string entries = local_entry({.name = "a.txt", .data = "A"});
    for (std::string tail :
         {std::string(), std::string("garbage central directory"), kelbo::test::end_record()}) {
        ASSERT_TRUE(extract_stored_zip(entries + tail, dest_).has_value());
        EXPECT_EQ(read(dest_ / "a.txt"), "A");
    }
}

TEST_F(StoredZipTest, LimitsAreInclusive) {
    std::string five_thousand;
    for (int i = 0; i < 5000; ++i)
        five_thousand += local_entry({.name = "d/"});
    EXPECT_TRUE(extract_stored_zip(five_thousand, dest_).has_value());
    auto over =
        extract_stored_zip(five_thousand + local_entry({.name = "late.txt", .data = "x"}), dest_);
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error(), "资源包过大或文件数异常");
    EXPECT_FALSE(fs::exists(dest_ / "late.txt"));

    StoredZipLimits ten_bytes{.max_total_bytes = 10};
    EXPECT_TRUE(
        extract_stored_zip(zip_of({{.name = "a", .data = "123456"}, {.name = "b", .data = "1234"}}),
                           dest_, ten_bytes)
            .has_value());
    EXPECT_EQ(StoredZipLimits{}.max_entries, 5000u);
    EXPECT_EQ(StoredZipLimits{}.max_total_bytes, 536870912u);
}

TEST_F(StoredZipTest, FileSystemConflictsNameTheEntry) {
    struct Case {
        const char* label;
        std::vector<ZipEntry> entries;
        std::string prefix;
    };
    std::vector<Case> cases = {
        {"file where a parent folder must be",
         {{.name = "a", .data = "x"}, {.name = "a/b"}},
         "创建目录失败："},
        {"folder entry over a file",
         {{.name = "f", .data = "x"}, {.name = "f//"}},
         "创建目录 f// 失败："},
        {"file over a folder", {{.name = "d/"}, {.name = "d", .data = "x"}}, "写入 d 失败："},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(dest_);
        fs::create_directory(dest_);
        auto r = extract_stored_zip(zip_of(c.entries), dest_);
        ASSERT_FALSE(r.has_value());
        EXPECT_TRUE(r.error().starts_with(c.prefix)) << r.error();
        EXPECT_TRUE(r.error().ends_with(")")) << r.error(); // "(os error N)"
    }
}

TEST_F(StoredZipTest, NeverFollowsLinksOutOfTheDestination) {
    fs::path outside = base_ / "outside";
    fs::create_directory(outside);
    std::ofstream(outside / "victim.txt") << "keep";
    fs::create_directory_symlink(outside, dest_ / "linkdir");
    fs::create_symlink(outside / "victim.txt", dest_ / "linkfile");

    auto through_dir =
        extract_stored_zip(zip_of({{.name = "linkdir/new.txt", .data = "x"}}), dest_);
    ASSERT_FALSE(through_dir.has_value());
    EXPECT_TRUE(through_dir.error().starts_with("创建目录失败：")) << through_dir.error();

    auto dir_entry = extract_stored_zip(zip_of({{.name = "linkdir/sub/"}}), dest_);
    ASSERT_FALSE(dir_entry.has_value());
    EXPECT_TRUE(dir_entry.error().starts_with("创建目录 linkdir/sub/ 失败：")) << dir_entry.error();

    auto over_link =
        extract_stored_zip(zip_of({{.name = "linkfile", .data = "overwritten"}}), dest_);
    ASSERT_FALSE(over_link.has_value());
    EXPECT_TRUE(over_link.error().starts_with("写入 linkfile 失败：")) << over_link.error();

    EXPECT_EQ(read(outside / "victim.txt"), "keep");
    EXPECT_FALSE(fs::exists(outside / "new.txt"));
    EXPECT_FALSE(fs::exists(outside / "sub"));
}

} // namespace
