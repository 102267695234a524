#include "datasrv/folder_ops.h"

#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../support/file_bytes.h"
#include "temp_folder.h"

namespace fs = std::filesystem;
using namespace kelbo::datasrv;
using kelbo::test::read_file;
using kelbo::test::TempFolder;
using kelbo::test::write_file;

namespace {

std::string repeat(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

struct PathCase {
    std::string rel;
    std::string expected; // relative to the folder; "!" for refused
};

class ResolvePath : public ::testing::TestWithParam<PathCase> {};

TEST_P(ResolvePath, JoinsPiecesOrRefuses) {
    TempFolder dir;
    auto r = resolve_project_path(dir.path(), GetParam().rel);
    if (GetParam().expected == "!") {
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "路径不合法");
    } else {
        ASSERT_TRUE(r) << r.error();
        fs::path want = GetParam().expected.empty() ? dir.path() : dir.path() / GetParam().expected;
        EXPECT_EQ(*r, want);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ResolvePath,
                         ::testing::Values(PathCase{"", ""}, PathCase{"a/b//c/", "a/b/c"},
                                           PathCase{"/x.json", "x.json"},
                                           PathCase{".../x", ".../x"}, PathCase{"./a", "!"},
                                           PathCase{"a/../b", "!"}, PathCase{"..", "!"},
                                           PathCase{"C:/x", "!"}, PathCase{"a\\b", "!"},
                                           PathCase{std::string("a\0b", 3), "!"}));

TEST(ResolvePathLinks, LinksStayInsideTheFolder) {
    TempFolder dir, outside;
    fs::path project = dir.path() / "p";
    fs::create_directories(project / "real");
    fs::create_directory_symlink(project / "real", project / "inner");
    fs::create_directory_symlink(outside.path(), project / "out");
    fs::create_symlink(outside.path() / "secret.txt", project / "file-out");
    fs::create_symlink(project / "missing", project / "dangling");
    write_file(outside.path() / "secret.txt", "s");

    EXPECT_TRUE(resolve_project_path(project, "inner/x.json"));
    EXPECT_TRUE(resolve_project_path(project, "real/new/deeper.json"));
    for (const char* rel : {"out", "out/secret.txt", "out/new/file", "file-out", "dangling"}) {
        auto r = resolve_project_path(project, rel);
        ASSERT_FALSE(r) << rel;
        EXPECT_EQ(r.error(), "路径不合法");
    }
}

TEST(AtomicWrite, KeepsThePreviousVersionAsBackup) {
    TempFolder dir;
    fs::path target = dir.path() / "sub" / "deep" / "a.json";
    ASSERT_TRUE(atomic_write(target, "one"));
    EXPECT_EQ(read_file(target), "one");
    EXPECT_FALSE(fs::exists(target.string() + ".bak"));
    EXPECT_FALSE(fs::exists(target.string() + ".tmp"));

    ASSERT_TRUE(atomic_write(target, "two"));
    EXPECT_EQ(read_file(target), "two");
    EXPECT_EQ(read_file(target.string() + ".bak"), "one");

    ASSERT_TRUE(atomic_write(target, ""));
    EXPECT_TRUE(fs::exists(target));
    EXPECT_EQ(fs::file_size(target), 0u);
    EXPECT_EQ(read_file(target.string() + ".bak"), "two");
}

TEST(AtomicWrite, OntoAFolderFailsToReplaceAndLeavesNothingBeside) {
    TempFolder dir;
    fs::path target = dir.path() / "folder";
    fs::create_directory(target);
    auto r = atomic_write(target, "x");
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("替换旧文件失败：")) << r.error();
    EXPECT_TRUE(r.error().find("(os error ") != std::string::npos) << r.error();
    EXPECT_TRUE(fs::is_directory(target));
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(dir.path()))
        names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"folder"});
}

TEST(AtomicWrite, ParentThatIsAFileFailsToMakeTheFolder) {
    TempFolder dir;
    write_file(dir.path() / "plain", "x");
    auto r = atomic_write(dir.path() / "plain" / "a.json", "y");
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("建目录失败：")) << r.error();
}

struct NameCase {
    std::string in, out;
};
class SafeName : public ::testing::TestWithParam<NameCase> {};

TEST_P(SafeName, CleansTheName) {
    EXPECT_EQ(folder_safe_name(GetParam().in), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SafeName,
    ::testing::Values(NameCase{"a:b*c?", "abc"}, NameCase{"  . .\"<>|/ ", "未命名项目"},
                      NameCase{"", "未命名项目"}, NameCase{"..a.b..", "a.b"},
                      NameCase{" \u3000故事\u00a0", "故事"}, NameCase{"x\ty\u0085z\x7f", "xyz"},
                      NameCase{std::string(100, 'n'), std::string(80, 'n')},
                      NameCase{[] {
                                   std::string s;
                                   for (int i = 0; i < 90; ++i)
                                       s += "画";
                                   return s;
                               }(),
                               [] {
                                   std::string s;
                                   for (int i = 0; i < 80; ++i)
                                       s += "画";
                                   return s;
                               }()},
                      // 80 emoji are 320 bytes; a folder name holds 255.
                      NameCase{repeat("😀", 80), repeat("😀", 63)},
                      NameCase{"ab" + repeat("😀", 70), "ab" + repeat("😀", 63)}));

TEST(UniqueFolder, ASuffixNeverTakesALongNamePastTheLimit) {
    TempFolder dir;
    std::string name = "abc" + repeat("😀", 63); // 255 bytes
    fs::path first = unique_project_folder(dir.path(), name);
    EXPECT_EQ(first.filename().string(), name);
    ASSERT_TRUE(fs::create_directory(first));
    fs::path second = unique_project_folder(dir.path(), name);
    EXPECT_EQ(second.filename().string(), "abc" + repeat("😀", 62) + "-0");
    EXPECT_TRUE(fs::create_directory(second));
}

TEST(UniqueFolder, CountsInHexadecimal) {
    TempFolder dir;
    EXPECT_EQ(unique_project_folder(dir.path(), "Story"), dir.path() / "Story");
    fs::create_directory(dir.path() / "Story");
    fs::create_directory(dir.path() / "Story-0");
    EXPECT_EQ(unique_project_folder(dir.path(), "Story"), dir.path() / "Story-1");
    for (int i = 1; i <= 9; ++i)
        fs::create_directory(dir.path() / ("Story-" + std::to_string(i)));
    EXPECT_EQ(unique_project_folder(dir.path(), "Story"), dir.path() / "Story-a");
}

TEST(RecordId, TimeThenCounterThenLowBits) {
    std::string a = new_record_id(4096), b = new_record_id(4096);
    ASSERT_NE(a, b);
    auto parse = [](const std::string& id) {
        auto dash = id.find('-');
        EXPECT_NE(dash, std::string::npos) << id;
        return std::pair{id.substr(0, dash), id.substr(dash + 1)};
    };
    auto [ta, ra] = parse(a);
    auto [tb, rb] = parse(b);
    EXPECT_EQ(ta, "1000");
    EXPECT_EQ(tb, "1000");
    // The counter part grows by one; the last three digits repeat the low 12 bits (000).
    ASSERT_GE(ra.size(), 4u);
    EXPECT_EQ(ra.substr(ra.size() - 3), "000");
    EXPECT_EQ(std::stoul(rb.substr(0, rb.size() - 3), nullptr, 16),
              std::stoul(ra.substr(0, ra.size() - 3), nullptr, 16) + 1);

    std::string c = new_record_id(0x1234567);
    EXPECT_TRUE(c.starts_with("1234567-")) << c;
    EXPECT_TRUE(c.ends_with("567")) << c;
}

TEST(ProjectSkeleton, WritesTheMinimalProject) {
    TempFolder dir;
    fs::path f = dir.path() / "故事";
    ASSERT_TRUE(create_project_skeleton(f, "P1", "C1", "故事", 1234));
    for (const char* kind : {"images", "video", "audio", "docs"})
        EXPECT_TRUE(fs::is_directory(f / "assets" / "C1" / kind)) << kind;
    EXPECT_EQ(
        read_file(f / "project.json"),
        R"({"activeCanvasId":"C1","canvases":[{"file":"canvases/C1.json","id":"C1","name":"画布 1"}],)"
        R"("createdAt":1234,"id":"P1","name":"故事","schemaVersion":1,"updatedAt":1234})");
    EXPECT_EQ(read_file(f / "canvases" / "C1.json"),
              R"({"edges":[],"groups":[],"id":"C1","name":"画布 1","nodes":[],"schemaVersion":1,)"
              R"("viewport":{"x":0,"y":0,"zoom":1},"viewportSet":false})");
}

TEST(ProjectSkeleton, StopsAtTheFirstFailure) {
    TempFolder dir;
    fs::path f = dir.path() / "p";
    write_file(f / "assets", "a file where a folder must go");
    auto r = create_project_skeleton(f, "P", "C", "n", 1);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("建目录失败：")) << r.error();
    EXPECT_TRUE(fs::is_directory(f / "canvases"));
    EXPECT_FALSE(fs::exists(f / "project.json"));
}

struct RangeCase {
    std::optional<std::string> range;
    std::string bytes;                 // "!" for the bad-range failure
    std::optional<std::string> header; // Content-Range
};
class FileRangeRead : public ::testing::TestWithParam<RangeCase> {};

TEST_P(FileRangeRead, OnTenBytes) {
    TempFolder dir;
    write_file(dir.path() / "f.bin", "0123456789");
    auto r = read_file_range(dir.path() / "f.bin", GetParam().range);
    if (GetParam().bytes == "!") {
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "Range 不合法");
        return;
    }
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->bytes, GetParam().bytes);
    EXPECT_EQ(r->content_range, GetParam().header);
}

INSTANTIATE_TEST_SUITE_P(Table, FileRangeRead,
                         ::testing::Values(RangeCase{std::nullopt, "0123456789", std::nullopt},
                                           RangeCase{"bytes=0-1", "01", "bytes 0-1/10"},
                                           RangeCase{"bytes=5-", "56789", "bytes 5-9/10"},
                                           RangeCase{"bytes=5-100", "56789", "bytes 5-9/10"},
                                           RangeCase{"bytes=+2-+3", "23", "bytes 2-3/10"},
                                           RangeCase{"bytes=1-2,4-5", "123456789", "bytes 1-9/10"},
                                           RangeCase{"bytes=-3", "0123456789", std::nullopt},
                                           RangeCase{"bytes=x-3", "0123456789", std::nullopt},
                                           RangeCase{"Bytes=0-1", "0123456789", std::nullopt},
                                           RangeCase{"bytes=10-12", "0123456789", std::nullopt},
                                           RangeCase{"bytes=5-2", "!", std::nullopt}));

TEST(FileRangeReadLimits, LongRangesAreCutAndLargeWholeReadsRefused) {
    TempFolder dir;
    fs::path video = dir.path() / "long.mp4";
    // Sparse: the size without the disk space.
    write_file(video, "");
    fs::resize_file(video, 100ull * 1024 * 1024);

    auto open_ended = read_file_range(video, "bytes=0-");
    ASSERT_TRUE(open_ended) << open_ended.error();
    EXPECT_EQ(open_ended->bytes.size(), 8u * 1024 * 1024);
    EXPECT_EQ(open_ended->content_range, "bytes 0-8388607/104857600");
    auto tail = read_file_range(video, "bytes=104857000-");
    ASSERT_TRUE(tail);
    EXPECT_EQ(tail->content_range, "bytes 104857000-104857599/104857600");

    for (auto read : {read_file_range(video, std::nullopt), read_file_range(video, "bytes=-5")}) {
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error(), "文件过大：104857600 字节，超过一次读取的上限 67108864 字节");
    }
    auto whole = read_whole_file(video);
    ASSERT_FALSE(whole);
    EXPECT_TRUE(whole.error().starts_with("文件过大：")) << whole.error();

    fs::resize_file(video, 64ull * 1024 * 1024);
    auto at_limit = read_file_range(video, std::nullopt);
    ASSERT_TRUE(at_limit);
    EXPECT_EQ(at_limit->bytes.size(), 64u * 1024 * 1024);
}

TEST(FileRangeReadEdges, EmptyFileAndMissingFile) {
    TempFolder dir;
    write_file(dir.path() / "empty", "");
    auto r = read_file_range(dir.path() / "empty", "bytes=0-0");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->bytes, "");
    EXPECT_FALSE(r->content_range);

    auto missing = read_file_range(dir.path() / "none", std::nullopt);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().find("(os error 2)") != std::string::npos) << missing.error();
}

} // namespace
