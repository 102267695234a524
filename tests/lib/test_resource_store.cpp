#include "lib/resource_store.h"
#include "../support/file_bytes.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <thread>
#include <functional>
#include <chrono>

#include "zip_fixture.h"

namespace fs = std::filesystem;
namespace res = kelbo::resources;
using kelbo::test::zip_of;

namespace {

class ResourceStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "kelbo-res-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        app_ = pattern;
        root_ = app_ / "dist";
    }
    void TearDown() override { fs::remove_all(app_); }

    static std::string read(const fs::path& p) { return kelbo::test::read_file(p); }
    static void write(const fs::path& p, const std::string& bytes) { kelbo::test::write_file(p, bytes); }
    void put_pack(const std::string& version, const std::string& page = "page") {
        write(root_ / version / "index.html", page + " " + version);
    }
    void put_state(const std::string& json) { write(root_ / "active.json", json); }
    void put_archive(const std::string& version, const std::string& bytes) {
        write(root_ / "incoming" / (version + ".zip"), bytes);
    }
    void put_pack_archive(const std::string& version, const std::string& page = "new") {
        put_archive(version, zip_of({{.name = "index.html", .data = page + " " + version},
                                     {.name = "assets/app.js", .data = "app " + version}}));
    }
    std::string state() const { return read(root_ / "active.json"); }
    // (version, previous, attempted) as written, "-" for a missing file.
    std::string state_triple() const {
        if (!fs::exists(root_ / "active.json"))
            return "-";
        auto j = nlohmann::json::parse(state());
        return j["version"].get<std::string>() + "," +
               (j["previous"].is_null() ? "null" : j["previous"].get<std::string>()) + "," +
               (j["attempted"].get<bool>() ? "true" : "false");
    }
    std::string folders() const {
        std::vector<std::string> names;
        for (auto& e : fs::directory_iterator(root_))
            if (e.is_directory())
                names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        std::string out;
        for (auto& n : names)
            out += (out.empty() ? "" : " ") + n;
        return out;
    }
    std::string info() const { return res::resources_info(app_)->dump(); }

    fs::path app_, root_;
};

TEST(ResourceVersion, Syntax) {
    struct Case {
        const char* text;
        bool ok;
    } cases[] = {
        {"1.1.2", true},           {"01.002.3", true},     {"0.0.0", true},
        {"123456.123456.1", true}, {"1.2", false},         {"1.2.3.4", false},
        {"1.2.x", false},          {"1234567.0.0", false}, {"", false},
        {"1..2", false},           {".1.2", false},        {"1.2.", false},
        {" 1.2.3", false},         {"1.2.3 ", false},      {"+1.2.3", false},
        {"1.2.3-beta", false},     {"１.2.3", false},      {"123456.123456.123456", true},
        {"1.1.1234567", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(res::validate_version(c.text), c.ok) << c.text;
}

TEST(ResourceVersion, ComparesGroupsAsNumbers) {
    EXPECT_LT(res::compare_versions("1.1.9", "1.1.10"), 0);
    EXPECT_GT(res::compare_versions("2.0.0", "1.99.99"), 0);
    EXPECT_EQ(res::compare_versions("01.002.3", "1.2.3"), 0);
    EXPECT_LT(res::compare_versions("1.0.0", "1.1.2"), 0);
}

TEST_F(ResourceStoreTest, ReadsTheActivePackOnlyWhenStateAndFolderAgree) {
    struct Case {
        const char* label;
        std::string json;               // empty: no state file
        std::vector<std::string> packs; // folders holding index.html
        std::string expected;           // "version/previous", or "none"
    } cases[] = {
        {"no state file", "", {"1.0.0"}, "none"},
        {"not JSON", "{version", {"1.0.0"}, "none"},
        {"not an object", R"(["1.0.0"])", {"1.0.0"}, "none"},
        {"version not text", R"({"version":100})", {"1.0.0"}, "none"},
        {"version bad syntax", R"({"version":"1.0"})", {"1.0"}, "none"},
        {"pack folder missing", R"({"version":"1.0.0"})", {}, "none"},
        {"complete pack", R"({"version":"1.0.0"})", {"1.0.0"}, "1.0.0/-"},
        {"previous kept without its folder",
         R"({"version":"1.0.0","previous":"0.9.0"})",
         {"1.0.0"},
         "1.0.0/0.9.0"},
        {"previous equal to version",
         R"({"version":"1.0.0","previous":"1.0.0"})",
         {"1.0.0"},
         "1.0.0/-"},
        {"previous bad syntax", R"({"version":"1.0.0","previous":"../x"})", {"1.0.0"}, "1.0.0/-"},
        {"previous null", R"({"version":"1.0.0","previous":null})", {"1.0.0"}, "1.0.0/-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(root_);
        for (auto& p : c.packs)
            put_pack(p);
        if (!c.json.empty())
            put_state(c.json);
        auto s = res::read_resource_state(app_);
        std::string got = s ? *s->version + "/" + s->previous.value_or("-") : "none";
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(info(), s ? R"({"version":")" + *s->version + "\"}" : R"({"version":null})");
    }

    fs::remove_all(root_);
    put_pack("1.0.0");
    fs::remove(root_ / "1.0.0" / "index.html");
    fs::create_directory(root_ / "1.0.0" / "index.html");
    put_state(R"({"version":"1.0.0"})");
    EXPECT_FALSE(res::read_resource_state(app_));
}

// The state is kept parsed between reads; whatever way the file changes, the next read sees it.
TEST_F(ResourceStoreTest, EveryChangeOfTheStateIsSeenAtOnce) {
    put_pack("1.0.1");
    put_pack("1.0.2");
    auto now = [&] {
        auto s = res::read_resource_state(app_);
        return s ? *s->version + "/" + s->previous.value_or("-") : std::string("none");
    };
    // Old enough that its times would show any later change.
    auto age = [] { std::this_thread::sleep_for(std::chrono::milliseconds(250)); };

    ASSERT_TRUE(res::write_resource_state(app_, "1.0.1", std::nullopt, false));
    EXPECT_EQ(now(), "1.0.1/-");
    ASSERT_TRUE(res::write_resource_state(app_, "1.0.2", std::string("1.0.1"), false));
    EXPECT_EQ(now(), "1.0.2/1.0.1");
    age();
    EXPECT_EQ(now(), "1.0.2/1.0.1");
    EXPECT_EQ(now(), "1.0.2/1.0.1");

    struct Change {
        const char* what;
        std::function<void()> make;
        const char* expected;
    } changes[] = {
        {"rewritten in place, same size",
         [&] { std::ofstream(root_ / "active.json", std::ios::trunc) << R"({"version":"1.0.1"})"; },
         "1.0.1/-"},
        {"rewritten in place at once again",
         [&] { std::ofstream(root_ / "active.json", std::ios::trunc) << R"({"version":"1.0.2"})"; },
         "1.0.2/-"},
        {"replaced by another file of the same size",
         [&] {
             write(root_ / "other.json", R"({"version":"1.0.1"})");
             fs::rename(root_ / "other.json", root_ / "active.json");
         },
         "1.0.1/-"},
        {"its pack's index.html gone", [&] { fs::remove(root_ / "1.0.1" / "index.html"); }, "none"},
        {"its pack complete again", [&] { put_pack("1.0.1"); }, "1.0.1/-"},
        {"no longer JSON",
         [&] { std::ofstream(root_ / "active.json", std::ios::trunc) << "{version:1.0.1}  "; },
         "none"},
        {"written by the store", [&] { (void)res::write_resource_state(app_, "1.0.2", std::nullopt, true); },
         "1.0.2/-"},
        {"deleted", [&] { fs::remove(root_ / "active.json"); }, "none"},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.what);
        c.make();
        EXPECT_EQ(now(), c.expected);
        age();
        EXPECT_EQ(now(), c.expected);
    }
}

TEST_F(ResourceStoreTest, WritesTheStateCompactlyInKeyOrderAndWhole) {
    ASSERT_TRUE(res::write_resource_state(app_, "1.2.3", std::nullopt, false));
    EXPECT_TRUE(std::regex_match(
        state(),
        std::regex(
            R"(\{"attempted":false,"previous":null,"updatedAt":[1-9][0-9]*,"version":"1\.2\.3"\})")))
        << state();
    ASSERT_TRUE(res::write_resource_state(app_, "2.0.0", "1.2.3", true));
    EXPECT_TRUE(std::regex_match(
        state(),
        std::regex(
            R"(\{"attempted":true,"previous":"1\.2\.3","updatedAt":[0-9]+,"version":"2\.0\.0"\})")))
        << state();
    EXPECT_EQ(folders(), "");
    EXPECT_FALSE(fs::exists(root_ / "active.json.tmp"));

    // A state file that cannot be replaced (a folder in its place) reports the writer's text.
    fs::remove(root_ / "active.json");
    fs::create_directory(root_ / "active.json");
    fs::create_directory(root_ / "active.json" / "x");
    auto r = res::write_resource_state(app_, "1.0.0", std::nullopt, false);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("写入 active.json 失败：")) << r.error();
}

TEST_F(ResourceStoreTest, InstallConfirmAndRollBackFollowTheStateTable) {
    // Without any state nothing is written.
    EXPECT_EQ(info(), R"({"version":null})");
    EXPECT_TRUE(res::resources_boot_attempt(app_));
    EXPECT_TRUE(res::resources_boot_ok(app_));
    res::check_resource_boot(app_);
    EXPECT_FALSE(fs::exists(root_));

    // First install: no previous, so an attempt writes nothing and no rollback can follow.
    put_pack_archive("1.0.0");
    ASSERT_EQ(res::install_resources(app_, "1.0.0").value_or("failed"), "1.0.0");
    EXPECT_EQ(state_triple(), "1.0.0,null,false");
    EXPECT_EQ(read(root_ / "1.0.0" / "assets/app.js"), "app 1.0.0");
    EXPECT_FALSE(fs::exists(root_ / "incoming" / "1.0.0.zip"));
    std::string before = state();
    EXPECT_TRUE(res::resources_boot_attempt(app_));
    EXPECT_EQ(state(), before);

    // Second install keeps the first as previous; the attempt is recorded.
    put_pack_archive("1.1.0");
    ASSERT_EQ(res::install_resources(app_, "1.1.0").value_or("failed"), "1.1.0");
    EXPECT_EQ(state_triple(), "1.1.0,1.0.0,false");
    EXPECT_EQ(info(), R"({"version":"1.1.0"})");
    ASSERT_TRUE(res::resources_boot_attempt(app_));
    EXPECT_EQ(state_triple(), "1.1.0,1.0.0,true");

    // A start with the attempt unconfirmed goes back and deletes the failed pack.
    res::check_resource_boot(app_);
    EXPECT_EQ(state_triple(), "1.0.0,null,false");
    EXPECT_EQ(folders(), "1.0.0 incoming");

    // Install again, attempt, confirm: the previous pack goes.
    put_pack_archive("1.2.0");
    ASSERT_TRUE(res::install_resources(app_, "1.2.0"));
    ASSERT_TRUE(res::resources_boot_attempt(app_));
    ASSERT_TRUE(res::resources_boot_ok(app_));
    EXPECT_EQ(state_triple(), "1.2.0,null,false");
    EXPECT_EQ(folders(), "1.2.0 incoming");
    res::check_resource_boot(app_);
    EXPECT_EQ(state_triple(), "1.2.0,null,false");
}

TEST_F(ResourceStoreTest, SweepKeepsOnlyTheTwoPacksLeftoversAndDownloads) {
    for (auto v : {"0.9.0", "1.0.0"})
        put_pack(v);
    put_state(R"({"attempted":false,"previous":"0.9.0","updatedAt":1,"version":"1.0.0"})");
    fs::create_directories(root_ / ".tmp-1.0.0-5");
    fs::create_directories(root_ / ".old-0.9.0-7");
    fs::create_directories(root_ / "junk" / "deep");
    write(root_ / "notes.txt", "kept");
    put_pack_archive("2.0.0");
    ASSERT_TRUE(res::install_resources(app_, "2.0.0"));
    EXPECT_EQ(state_triple(), "2.0.0,1.0.0,false");
    EXPECT_EQ(folders(), ".old-0.9.0-7 .tmp-1.0.0-5 1.0.0 2.0.0 incoming");
    EXPECT_EQ(read(root_ / "notes.txt"), "kept");
}

TEST_F(ResourceStoreTest, ReinstallingTheActiveVersionReplacesItAndDropsPrevious) {
    put_pack("0.9.0");
    put_pack("1.0.0", "old");
    put_state(R"({"attempted":true,"previous":"0.9.0","updatedAt":1,"version":"1.0.0"})");
    put_pack_archive("1.0.0", "fresh");
    ASSERT_TRUE(res::install_resources(app_, "1.0.0"));
    EXPECT_EQ(state_triple(), "1.0.0,null,false");
    EXPECT_EQ(read(root_ / "1.0.0" / "index.html"), "fresh 1.0.0");
    EXPECT_EQ(folders(), "1.0.0 incoming");
}

TEST_F(ResourceStoreTest, FailedInstallsLeaveTheActivePackAlone) {
    put_pack("1.0.0");
    put_state(R"({"attempted":false,"previous":null,"updatedAt":1,"version":"1.0.0"})");
    const std::string state_before = state();
    struct Case {
        const char* label;
        std::string version;
        std::optional<std::string> archive; // none: no archive file
        std::string message;                // a prefix when it ends with "："
    } cases[] = {
        {"bad version", "1.0", zip_of({{.name = "index.html"}}), "版本号格式不正确"},
        {"traversal as version", "../1.0.0", std::nullopt, "版本号格式不正确"},
        {"no archive", "2.0.0", std::nullopt, "未找到已下载的资源包："},
        {"21 bytes", "2.0.0", std::string(21, 'P'), "资源包为空或已损坏"},
        {"end record only", "2.0.0", kelbo::test::end_record(), "资源包为空"},
        {"refused by the extractor", "2.0.0", zip_of({{.name = "../index.html", .data = "x"}}),
         "资源包内含非法路径：../index.html"},
        {"index.html only below the top", "2.0.0",
         zip_of({{.name = "sub/index.html", .data = "x"}}), "资源包缺少 index.html（打包不完整）"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(root_ / "incoming");
        if (c.archive)
            put_archive(c.version, *c.archive);
        auto r = res::install_resources(app_, c.version);
        ASSERT_FALSE(r);
        if (c.message.ends_with("："))
            EXPECT_TRUE(r.error().starts_with(c.message)) << r.error();
        else
            EXPECT_EQ(r.error(), c.message);
        EXPECT_EQ(state(), state_before);
        EXPECT_EQ(folders(), c.archive ? "1.0.0 incoming" : "1.0.0");
    }
    EXPECT_FALSE(fs::exists(app_ / "index.html"));
}

TEST_F(ResourceStoreTest, StartUpRollsBackOnlyARealUnconfirmedAttempt) {
    struct Case {
        const char* label;
        std::string json;
        bool previous_complete;
        bool rolls_back;
    } cases[] = {
        {"attempted", R"({"attempted":true,"previous":"1.0.0","version":"1.1.0"})", true, true},
        {"previous incomplete", R"({"attempted":true,"previous":"1.0.0","version":"1.1.0"})", false,
         false},
        {"attempted as text", R"({"attempted":"true","previous":"1.0.0","version":"1.1.0"})", true,
         false},
        {"attempted as number", R"({"attempted":1,"previous":"1.0.0","version":"1.1.0"})", true,
         false},
        {"not attempted", R"({"attempted":false,"previous":"1.0.0","version":"1.1.0"})", true,
         false},
        {"no previous", R"({"attempted":true,"previous":null,"version":"1.1.0"})", true, false},
        {"previous equals version", R"({"attempted":true,"previous":"1.1.0","version":"1.1.0"})",
         true, false},
        {"broken file", R"({"attempted":true,"previous":"1.0.0",)", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(root_);
        put_pack("1.1.0");
        fs::create_directories(root_ / "1.0.0");
        if (c.previous_complete)
            put_pack("1.0.0");
        put_state(c.json);
        res::check_resource_boot(app_);
        if (c.rolls_back) {
            EXPECT_EQ(state_triple(), "1.0.0,null,false");
            EXPECT_FALSE(fs::exists(root_ / "1.1.0"));
        } else {
            EXPECT_EQ(state(), c.json);
            EXPECT_TRUE(fs::exists(root_ / "1.1.0" / "index.html"));
        }
    }
}

TEST_F(ResourceStoreTest, PacksOlderThanTheBuiltInPageAreNotServed) {
    EXPECT_FALSE(res::active_pack_dir(app_, "1.1.2"));
    for (auto v : {"1.1.1", "1.1.2", "1.10.0"}) {
        SCOPED_TRACE(v);
        put_pack(v);
        put_state(std::string(R"({"attempted":false,"previous":null,"version":")") + v + "\"}");
        const std::string before = state();
        auto dir = res::active_pack_dir(app_, "1.1.2");
        if (std::string(v) == "1.1.1") {
            EXPECT_FALSE(dir);
            EXPECT_EQ(state(), before); // left for the page's update flow
            EXPECT_EQ(info(), R"({"version":"1.1.1"})");
        } else {
            ASSERT_TRUE(dir);
            EXPECT_EQ(*dir, root_ / v);
        }
    }
}

TEST_F(ResourceStoreTest, InstallsAPackMadeByTheBuildStep) {
    if (std::system("command -v zip >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "zip is not installed";
    fs::path web = app_ / "web";
    write(web / "index.html", "<!doctype html>");
    write(web / "assets" / "index-abc.js", "export {}");
    write(web / "assets" / "a..b.js", "dots");
    write(web / "图" / "标志.png", std::string("\x89PNG\0\1", 6));
    std::string cmd = std::string("'") + KELBO_SOURCE_DIR + "/scripts/make-pack.sh' '" +
                      web.string() + "' '" + (root_ / "incoming").string() + "' >/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    // Named after the page's version, which the front end keeps in web/package.json.
    std::vector<fs::path> packs;
    for (auto& e : fs::directory_iterator(root_ / "incoming"))
        packs.push_back(e.path());
    ASSERT_EQ(packs.size(), 1u);
    ASSERT_EQ(packs[0].extension(), ".zip");
    std::string version = packs[0].stem().string();
    ASSERT_TRUE(res::validate_version(version)) << version;
    ASSERT_EQ(res::install_resources(app_, version).value_or("failed"), version);
    for (auto name : {"index.html", "assets/index-abc.js", "assets/a..b.js", "图/标志.png"})
        EXPECT_EQ(read(root_ / version / name), read(web / name)) << name;
    EXPECT_EQ(*res::active_pack_dir(app_, version), root_ / version);
}

} // namespace
