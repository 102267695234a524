#include <mutex>
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "../support/file_bytes.h"
#include "case_name.h"
#include "datasrv/data_service.h"
#include "datasrv/routes.h"
#include "temp_folder.h"
#include "test_client.h"

namespace fs = std::filesystem;
using namespace kelbo::datasrv;
using kelbo::test::http_request;
using kelbo::test::HttpAnswer;
using kelbo::test::RawConnection;
using kelbo::test::read_file;
using kelbo::test::TempFolder;
using kelbo::test::write_file;
using nlohmann::json;

namespace {

// A service with one listed project "p1" (folder proj/) and a default folder made/ for
// projects created from the phone; the page's events are recorded.
class Routes : public ::testing::Test {
  protected:
    void SetUp() override {
        project = root.path() / "proj";
        made = root.path() / "made";
        fs::create_directories(project);
        ds->set_event_sink([this](const std::string& event, const json& payload) {
            std::lock_guard lock(mutex);
            events.emplace_back(event, payload);
        });
        restart(made.string());
    }
    void restart(const std::optional<std::string>& default_dir) {
        json args = {
            {"projects",
             json::array(
                 {{{"id", "p1"}, {"name", "One"}, {"dir", project.string()}, {"updatedAt", 5}}})}};
        if (default_dir)
            args["defaultDir"] = *default_dir;
        auto r = data_service_start_json(*ds, args);
        ASSERT_TRUE(r) << r.error();
        port = r->get<std::uint16_t>();
        kelbo::test::ServiceKeys::remember(port, ds->port_slot()->key());
    }
    HttpAnswer call(const std::string& method, const std::string& target,
                    const std::string& body = "", const std::string& headers = "") {
        return http_request(port, method, target, body, headers);
    }

    TempFolder root;
    fs::path project, made;
    std::unique_ptr<DataService> ds = new_data_service();
    std::uint16_t port = 0;
    std::mutex mutex;
    std::vector<std::pair<std::string, json>> events;
};

struct RouteCase {
    const char* name;
    std::string method, target;
    int status;
    std::string body;
};
class RouteTable : public Routes, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(RouteTable, Answers) {
    write_file(project / "data" / "a.JSON", "{}");
    auto a = call(GetParam().method, GetParam().target);
    EXPECT_EQ(a.status, GetParam().status);
    EXPECT_EQ(a.body, GetParam().body);
    EXPECT_EQ(a.headers["Content-Type"], "application/json; charset=utf-8");
}

const std::string kNotFound = R"({"error":"not found"})";
const std::string kNoProject = R"({"error":"project not found"})";
const std::string kMethod = R"({"error":"method not allowed"})";
const std::string kBadPath = R"({"error":"路径不合法"})";

INSTANTIATE_TEST_SUITE_P(
    Table, RouteTable,
    ::testing::Values(
        RouteCase{"health", "GET", "/v1/health", 200, R"({"ok":true})"},
        RouteCase{"health any method", "DELETE", "/v1/health", 200, R"({"ok":true})"},
        RouteCase{"health two slashes", "POST", "//v1/health", 200, R"({"ok":true})"},
        RouteCase{"health trailing slash", "GET", "/v1/health/", 404, kNotFound},
        RouteCase{"other root", "GET", "/v2/projects", 404, kNotFound},
        RouteCase{"v1 alone", "GET", "/v1", 404, kNotFound},
        RouteCase{"projects trailing slash", "GET", "/v1/projects/", 404, kNotFound},
        RouteCase{"three segments", "GET", "/v1/projects/p1", 404, kNotFound},
        RouteCase{"list method", "PATCH", "/v1/projects", 400, kMethod},
        RouteCase{"lower-case method", "get", "/v1/projects", 400, kMethod},
        RouteCase{"run method before lookup", "GET", "/v1/projects/none/run", 400, kMethod},
        RouteCase{"unknown project", "POST", "/v1/projects/none/file?path=a", 404, kNoProject},
        RouteCase{"file method", "POST", "/v1/projects/p1/file?path=a", 400, kMethod},
        RouteCase{"list by POST", "POST", "/v1/projects/p1/list", 404, kNotFound},
        RouteCase{"mkdir by GET", "GET", "/v1/projects/p1/mkdir?path=x", 404, kNotFound},
        RouteCase{"unknown route", "GET", "/v1/projects/p1/zzz", 404, kNotFound},
        RouteCase{"unknown route, unknown project", "GET", "/v1/projects/none/zzz", 404,
                  kNoProject},
        RouteCase{"dot dot", "GET", "/v1/projects/p1/file?path=a/../b", 400, kBadPath},
        RouteCase{"dot", "GET", "/v1/projects/p1/file?path=./a", 400, kBadPath},
        RouteCase{"encoded dot dot", "GET", "/v1/projects/p1/file?path=%2e%2e%2fetc", 400,
                  kBadPath},
        RouteCase{"backslash", "GET", "/v1/projects/p1/list?path=a%5Cb", 400, kBadPath},
        RouteCase{"colon", "GET", "/v1/projects/p1/asset?path=C:/x", 400, kBadPath},
        RouteCase{"nul", "DELETE", "/v1/projects/p1/file?path=a%00b", 400, kBadPath},
        RouteCase{"list missing folder", "GET", "/v1/projects/p1/list?path=nope", 200,
                  R"({"entries":[]})"},
        RouteCase{"read missing", "GET", "/v1/projects/p1/file?path=missing.json", 404,
                  R"J({"error":"读取失败：No such file or directory (os error 2)"})J"},
        RouteCase{"read folder", "GET", "/v1/projects/p1/file?path=data", 404,
                  R"J({"error":"读取失败：Is a directory (os error 21)"})J"},
        RouteCase{"delete folder", "DELETE", "/v1/projects/p1/file?path=data", 404,
                  R"J({"error":"删除失败：Is a directory (os error 21)"})J"},
        RouteCase{"bad range", "GET", "/v1/projects/p1/asset?path=data/a.JSON", 200, "{}"}),
    kelbo::test::CaseName{});

// Another account of the machine reaches the port too: only the program's own callers, who
// hold the key of this run, are answered, and nothing is read or written for anyone else.
TEST_F(Routes, OnlyCallersWithTheKeyAreAnswered) {
    write_file(project / "project.json", "{\"mine\":1}");
    using kelbo::test::WithKey;
    const std::string wrong_key = "Authorization: Bearer " + std::string(32, '0') + "\r\n";
    const std::string other_scheme = "Authorization: Basic " + ds->port_slot()->key() + "\r\n";
    for (const std::string& extra : {std::string(), wrong_key, other_scheme}) {
        auto read = http_request(port, "GET", "/v1/projects/p1/file?path=project.json", "", extra,
                                 WithKey::none);
        EXPECT_EQ(read.status, 403) << extra;
        EXPECT_EQ(read.body, R"({"error":"forbidden"})") << extra;
        auto put = http_request(port, "PUT", "/v1/projects/p1/file?path=new.json", "{}", extra,
                                WithKey::none);
        EXPECT_EQ(put.status, 403) << extra;
        EXPECT_EQ(http_request(port, "GET", "/v1/projects", "", extra, WithKey::none).status, 403);
    }
    EXPECT_FALSE(fs::exists(project / "new.json"));
    EXPECT_TRUE(events.empty());

    auto keyed = call("GET", "/v1/projects/p1/file?path=project.json");
    EXPECT_EQ(keyed.status, 200);
    EXPECT_EQ(keyed.body, R"({"mine":1})");
    // The scheme's name is not case-sensitive (RFC 9110 section 11.1).
    auto lower = http_request(port, "GET", "/v1/health", "",
                              "authorization: bearer " + ds->port_slot()->key() + "\r\n",
                              WithKey::none);
    EXPECT_EQ(lower.status, 200);
    // The key is one per run: another service has its own.
    EXPECT_NE(new_data_service()->port_slot()->key(), ds->port_slot()->key());
    EXPECT_EQ(ds->port_slot()->key().size(), 32u);
}

TEST_F(Routes, ProjectListing) {
    auto a = call("GET", "/v1/projects");
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, R"({"projects":[{"id":"p1","name":"One","updatedAt":5}]})");
    EXPECT_EQ(a.header_order, (std::vector<std::string>{"Content-Type", "Content-Length",
                                                        "Connection", "Cache-Control"}));
    EXPECT_EQ(a.headers["Connection"], "close");
    EXPECT_EQ(a.headers["Cache-Control"], "no-store");
}

TEST_F(Routes, FileWriteReadDelete) {
    const std::string base = "/v1/projects/p1/file?path=";
    auto put = call("PUT", base + "canvases/c%201.json", R"({"n":1})");
    EXPECT_EQ(put.status, 204);
    EXPECT_EQ(put.status_line, "HTTP/1.1 204 No Content");
    EXPECT_EQ(put.headers["Content-Type"], "text/plain; charset=utf-8");
    EXPECT_EQ(put.headers["Content-Length"], "0");
    EXPECT_EQ(read_file(project / "canvases" / "c 1.json"), R"({"n":1})");

    EXPECT_EQ(call("PUT", base + "canvases/c%201.json", R"({"n":2})").status, 204);
    EXPECT_EQ(read_file(project / "canvases" / "c 1.json.bak"), R"({"n":1})");

    auto get = call("GET", base + "canvases/c%201.json");
    EXPECT_EQ(get.status, 200);
    EXPECT_EQ(get.body, R"({"n":2})");
    EXPECT_EQ(get.headers["Content-Type"], "application/json; charset=utf-8");

    EXPECT_EQ(call("PUT", base + "notes.txt", "").status, 204);
    auto text = call("GET", base + "notes.txt");
    EXPECT_EQ(text.body, "");
    EXPECT_EQ(text.headers["Content-Type"], "text/plain; charset=utf-8");
    write_file(project / "a.JSON", "{}");
    EXPECT_EQ(call("GET", base + "a.JSON").headers["Content-Type"], "text/plain; charset=utf-8");

    EXPECT_EQ(call("DELETE", base + "notes.txt").status, 204);
    EXPECT_FALSE(fs::exists(project / "notes.txt"));
    auto again = call("DELETE", base + "notes.txt");
    EXPECT_EQ(again.status, 404);
    EXPECT_EQ(again.body, R"J({"error":"删除失败：No such file or directory (os error 2)"})J");

    for (std::string rel : {"", "/", "//"}) {
        auto onto_project = call("PUT", base + rel, "x");
        EXPECT_EQ(onto_project.status, 500);
        EXPECT_EQ(onto_project.body,
                  R"J({"error":"替换旧文件失败：Is a directory (os error 21)"})J");
    }
    EXPECT_FALSE(fs::exists(project.string() + ".tmp"));
    EXPECT_FALSE(fs::exists(project.string() + ".bak"));

    fs::create_directories(project / "dir");
    auto onto_folder = call("PUT", base + "dir", "x");
    EXPECT_EQ(onto_folder.status, 500);
    EXPECT_NE(onto_folder.body.find("替换旧文件失败："), std::string::npos) << onto_folder.body;
}

TEST_F(Routes, LargeBodiesArriveWhole) {
    std::string big(3 * 1024 * 1024 + 17, '\0');
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 31 % 251);
    EXPECT_EQ(call("PUT", "/v1/projects/p1/file?path=assets/big.bin", big).status, 204);
    EXPECT_EQ(read_file(project / "assets" / "big.bin"), big);
    auto back = call("GET", "/v1/projects/p1/asset?path=assets/big.bin");
    EXPECT_EQ(back.status, 200);
    EXPECT_EQ(back.body, big);
}

TEST_F(Routes, ListingAndFolders) {
    EXPECT_EQ(call("POST", "/v1/projects/p1/mkdir?path=a/b/c").status, 204);
    EXPECT_TRUE(fs::is_directory(project / "a" / "b" / "c"));
    EXPECT_EQ(call("POST", "/v1/projects/p1/mkdir?path=a/b/c").status, 204);
    write_file(project / "a" / "f.txt", "x");
    fs::create_symlink(project / "a" / "b", project / "a" / "link");

    auto listed = json::parse(call("GET", "/v1/projects/p1/list?path=a").body);
    std::map<std::string, bool> entries;
    for (auto& e : listed["entries"])
        entries[e["name"]] = e["isDirectory"];
    EXPECT_EQ(entries,
              (std::map<std::string, bool>{{"b", true}, {"f.txt", false}, {"link", false}}));

    auto top = json::parse(call("GET", "/v1/projects/p1/list").body);
    ASSERT_EQ(top["entries"].size(), 1u);
    EXPECT_EQ(top["entries"][0].dump(), R"({"isDirectory":true,"name":"a"})");

    write_file(project / "plain", "x");
    auto blocked = call("POST", "/v1/projects/p1/mkdir?path=plain/sub");
    EXPECT_EQ(blocked.status, 500);
    EXPECT_NE(blocked.body.find("建目录失败："), std::string::npos) << blocked.body;
}

TEST_F(Routes, ListingGivesFilesTheirSizeAndTime) {
    write_file(project / "a.bin", "12345");
    fs::create_directory(project / "d");
    struct timespec times[2] = {{1700000000, 250000000}, {1700000000, 250000000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (project / "a.bin").c_str(), times, 0), 0);
    auto listed = json::parse(call("GET", "/v1/projects/p1/list").body)["entries"];
    std::map<std::string, json> by_name;
    for (auto& e : listed)
        by_name[e["name"]] = e;
    EXPECT_EQ(by_name["a.bin"]["size"], 5);
    EXPECT_EQ(by_name["a.bin"]["mtime"], 1700000000250LL);
    // The time put back is not the change time: that one is now's.
    struct stat st {};
    ASSERT_EQ(::stat((project / "a.bin").c_str(), &st), 0);
    EXPECT_DOUBLE_EQ(by_name["a.bin"]["ctime"].get<double>(),
                     static_cast<double>(st.st_ctim.tv_sec) * 1000.0 +
                         static_cast<double>(st.st_ctim.tv_nsec) / 1e6);
    EXPECT_GT(by_name["a.bin"]["ctime"].get<double>(), 1700000000250.0);
    EXPECT_FALSE(by_name["d"].contains("size"));
    EXPECT_FALSE(by_name["d"].contains("mtime"));
}

TEST_F(Routes, PathsNeverLeaveTheProject) {
    TempFolder outside;
    write_file(outside.path() / "secret.txt", "secret");
    fs::create_directory_symlink(outside.path(), project / "out");
    fs::create_symlink(outside.path() / "secret.txt", project / "s.txt");
    for (auto [method, target] :
         std::vector<std::pair<std::string, std::string>>{{"GET", "file?path=out/secret.txt"},
                                                          {"GET", "file?path=s.txt"},
                                                          {"GET", "asset?path=s.txt"},
                                                          {"PUT", "file?path=out/new.txt"},
                                                          {"DELETE", "file?path=out/secret.txt"},
                                                          {"POST", "mkdir?path=out/dir"},
                                                          {"GET", "list?path=out"}}) {
        auto a = call(method, "/v1/projects/p1/" + target, "x");
        EXPECT_EQ(a.status, 400) << method << " " << target;
        EXPECT_EQ(a.body, kBadPath) << method << " " << target;
    }
    EXPECT_EQ(read_file(outside.path() / "secret.txt"), "secret");
    EXPECT_FALSE(fs::exists(outside.path() / "new.txt"));
    EXPECT_FALSE(fs::exists(outside.path() / "dir"));
}

TEST_F(Routes, AssetRanges) {
    write_file(project / "v" / "clip.MP4", "0123456789");
    const std::string at = "/v1/projects/p1/asset?path=v/clip.MP4";
    auto whole = call("GET", at);
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.body, "0123456789");
    EXPECT_EQ(whole.headers["Content-Type"], "video/mp4");
    EXPECT_EQ(whole.headers["Accept-Ranges"], "bytes");
    EXPECT_EQ(whole.headers.count("Content-Range"), 0u);

    auto part = call("GET", at, "", "Range: bytes=0-1\r\n");
    EXPECT_EQ(part.status, 206);
    EXPECT_EQ(part.status_line, "HTTP/1.1 206 Partial Content");
    EXPECT_EQ(part.body, "01");
    EXPECT_EQ(part.header_order,
              (std::vector<std::string>{"Content-Type", "Content-Length", "Connection",
                                        "Cache-Control", "Content-Range", "Accept-Ranges"}));
    EXPECT_EQ(part.headers["Content-Range"], "bytes 0-1/10");

    EXPECT_EQ(call("GET", at, "", "range: bytes=5-\r\n").body, "56789");
    auto past = call("GET", at, "", "Range: bytes=20-30\r\n");
    EXPECT_EQ(past.status, 200);
    EXPECT_EQ(past.body, "0123456789");
    auto bad = call("GET", at, "", "Range: bytes=5-2\r\n");
    EXPECT_EQ(bad.status, 404);
    EXPECT_EQ(bad.body, R"({"error":"读取素材失败：Range 不合法"})");

    write_file(project / "x.unknownext", "z");
    EXPECT_EQ(call("GET", "/v1/projects/p1/asset?path=x.unknownext").headers["Content-Type"],
              "application/octet-stream");
    auto missing = call("GET", "/v1/projects/p1/asset?path=none.png");
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body,
              R"J({"error":"读取素材失败：No such file or directory (os error 2)"})J");
}

TEST_F(Routes, CreatingProjects) {
    auto first = call("POST", "/v1/projects", R"({"name":"  Story: 1?  "})");
    ASSERT_EQ(first.status, 200) << first.body;
    auto made1 = json::parse(first.body);
    EXPECT_EQ(first.body.find(R"({"dir":)"), 0u);
    EXPECT_EQ(made1["name"], "Story 1");
    EXPECT_EQ(made1["dir"], (made / "Story 1").string());
    auto project_json = json::parse(read_file(made / "Story 1" / "project.json"));
    EXPECT_EQ(project_json["id"], made1["id"]);
    std::string canvas = project_json["activeCanvasId"];
    EXPECT_NE(canvas, made1["id"]);
    EXPECT_TRUE(fs::exists(made / "Story 1" / "canvases" / (canvas + ".json")));

    auto second = json::parse(call("POST", "/v1/projects", R"({"name":"Story 1"})").body);
    EXPECT_EQ(second["dir"], (made / "Story 1-0").string());
    auto unnamed = json::parse(call("POST", "/v1/projects", R"({"title":"x"})").body);
    EXPECT_EQ(unnamed["name"], "未命名项目");
    auto dots = json::parse(call("POST", "/v1/projects", R"({"name":"../.."})").body);
    EXPECT_EQ(dots["dir"], (made / "未命名项目-0").string());

    // The newest project comes first, and its files are reachable at once.
    auto listed = json::parse(call("GET", "/v1/projects").body)["projects"];
    ASSERT_EQ(listed.size(), 5u);
    EXPECT_EQ(listed[0]["id"], dots["id"]);
    EXPECT_EQ(listed[3]["id"], made1["id"]);
    EXPECT_EQ(listed[4]["id"], "p1");
    std::string id = made1["id"];
    EXPECT_EQ(call("GET", "/v1/projects/" + id + "/file?path=project.json").status, 200);

    // The page's next start replaces the list; without a default folder nothing is made.
    restart(std::nullopt);
    auto refused = call("POST", "/v1/projects", R"({"name":"later"})");
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.body,
              R"({"error":"电脑端未设置「手机新建项目」的默认位置（设置 → 手机远程控制）"})");
    EXPECT_FALSE(fs::exists(made / "later"));
    EXPECT_EQ(json::parse(call("GET", "/v1/projects").body)["projects"].size(), 1u);
}

TEST_F(Routes, ALongNameStillMakesAFolder) {
    std::string emoji;
    for (int i = 0; i < 80; ++i)
        emoji += "😀";
    auto a = call("POST", "/v1/projects", json{{"name", emoji}}.dump());
    ASSERT_EQ(a.status, 200) << a.body;
    auto made_project = json::parse(a.body);
    std::string name = made_project["name"];
    EXPECT_EQ(name, emoji.substr(0, 63 * 4));
    EXPECT_TRUE(
        fs::is_regular_file(fs::path(made_project["dir"].get<std::string>()) / "project.json"));
    auto b = json::parse(call("POST", "/v1/projects", json{{"name", emoji}}.dump()).body);
    EXPECT_EQ(b["dir"], (made / (name + "-0")).string());
}

TEST_F(Routes, LargeFilesAreAnsweredInBoundedParts) {
    fs::path video = project / "v" / "long.mp4";
    write_file(video, "");
    fs::resize_file(video, 100ull * 1024 * 1024); // sparse
    const std::string at = "/v1/projects/p1/asset?path=v/long.mp4";
    auto part = call("GET", at, "", "Range: bytes=0-\r\n");
    EXPECT_EQ(part.status, 206);
    EXPECT_EQ(part.headers["Content-Range"], "bytes 0-8388607/104857600");
    EXPECT_EQ(part.headers["Content-Length"], "8388608");
    EXPECT_EQ(part.body.size(), 8u * 1024 * 1024);

    const std::string too_large = "文件过大：104857600 字节，超过一次读取的上限 67108864 字节";
    auto whole = call("GET", at);
    EXPECT_EQ(whole.status, 404);
    EXPECT_EQ(whole.body, (json{{"error", "读取素材失败：" + too_large}}.dump()));
    auto file = call("GET", "/v1/projects/p1/file?path=v/long.mp4");
    EXPECT_EQ(file.status, 404);
    EXPECT_EQ(file.body, (json{{"error", "读取失败：" + too_large}}.dump()));
}

TEST_F(Routes, DefaultFolderIsTrimmedAndBlankMeansNone) {
    restart("  " + made.string() + "\t");
    auto a = json::parse(call("POST", "/v1/projects", R"({"name":"t"})").body);
    EXPECT_EQ(a["dir"], (made / "t").string());
    restart(" \u3000 ");
    EXPECT_EQ(call("POST", "/v1/projects", R"({"name":"u"})").status, 400);
    EXPECT_FALSE(fs::exists(made / "u"));
}

TEST_F(Routes, RunRaisesTheEventInThePage) {
    auto a = call("POST", "/v1/projects/p1/run", R"({"canvasId":" c1 ","nodeId":"n\"1"})");
    EXPECT_EQ(a.status, 202);
    EXPECT_EQ(a.status_line, "HTTP/1.1 202 OK");
    EXPECT_EQ(a.body, R"({"accepted":true})");
    {
        std::lock_guard lock(mutex);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].first, "remote-run");
        EXPECT_EQ(events[0].second.dump(),
                  R"({"canvasId":" c1 ","nodeId":"n\"1","projectId":"p1"})");
    }
    for (std::string body : {R"({"canvasId":"   ","nodeId":"n"})", R"({"canvasId":"c"})", "\xff"}) {
        auto refused = call("POST", "/v1/projects/p1/run", body);
        EXPECT_EQ(refused.status, 400) << body;
        EXPECT_EQ(refused.body, R"({"error":"缺少 canvasId 或 nodeId"})");
    }
    EXPECT_EQ(call("POST", "/v1/projects/none/run", R"({"canvasId":"c","nodeId":"n"})").body,
              kNoProject);

    ds->set_event_sink(
        [](const std::string&, const json&) { throw std::runtime_error("window gone"); });
    auto failed = call("POST", "/v1/projects/p1/run", R"({"canvasId":"c","nodeId":"n"})");
    EXPECT_EQ(failed.status, 500);
    EXPECT_EQ(failed.body, R"({"error":"前端未就绪：window gone"})");
    std::lock_guard lock(mutex);
    EXPECT_EQ(events.size(), 1u);
}

TEST_F(Routes, ConnectionRules) {
    // A head split into single bytes is served once it is whole.
    {
        RawConnection c(port);
        for (char ch : std::string("GET /v1/health HTTP/1.1\r\n\r\n"))
            ASSERT_TRUE(c.send(std::string(1, ch)));
        EXPECT_EQ(c.receive().body, R"({"ok":true})");
    }
    // Uploads that are not what the client sent leave the file as it was: a body cut short by a
    // client that went away (closed without a reply), and a chunked body, which only
    // Content-Length framing could have read (refused with an answer).
    write_file(project / "kept.txt", "old");
    {
        RawConnection c(port);
        c.send("PUT /v1/projects/p1/file?path=kept.txt HTTP/1.1\r\nContent-Length: 10\r\n\r\nabcd");
        c.close_sending();
        EXPECT_TRUE(c.receive().closed_without_reply);
    }
    {
        RawConnection c(port);
        c.send("PUT /v1/projects/p1/file?path=kept.txt HTTP/1.1\r\nTransfer-Encoding: chunked\r\n"
               "\r\n4\r\nabcd\r\n0\r\n\r\n");
        auto a = c.receive();
        EXPECT_EQ(a.status, 400);
        EXPECT_EQ(a.body, R"({"error":"transfer-encoding not supported"})");
    }
    EXPECT_EQ(read_file(project / "kept.txt"), "old");
    // Broken requests end without an answer.
    for (std::string bad :
         {std::string("GET\r\n\r\n"), std::string("GET /v1/health HTTP/1.1\r\nX: \xff\r\n\r\n"),
          std::string("PUT /v1/health HTTP/1.1\r\nContent-Length: 67108865\r\n\r\n"),
          std::string("GET /v1/health HTTP/1.1\r\nHost: evil.example\r\n\r\n"),
          std::string("POST /v1/projects/p1/run HTTP/1.1\r\nOrigin: null\r\n\r\n")}) {
        RawConnection c(port);
        c.send(bad);
        EXPECT_TRUE(c.receive().closed_without_reply) << bad.substr(0, 60);
    }
    // A second request on the same connection is never read.
    {
        RawConnection c(port);
        c.send("GET /v1/health HTTP/1.1\r\n\r\nGET /v1/projects HTTP/1.1\r\n\r\n");
        auto a = c.receive();
        EXPECT_EQ(a.body, R"({"ok":true})");
    }
}

TEST(JsonStringField, PlainTextSearch) {
    EXPECT_EQ(json_string_field(R"({"name":"a\"b\\c\nd\te\u0041"})", "name"), "a\"b\\c\nd\teu0041");
    EXPECT_EQ(json_string_field(R"({"name": 5, "x":"next"})", "name"),
              "x"); // the next string, whatever it is
    EXPECT_EQ(json_string_field(R"({"note":{"name":"inner"},"name":"outer"})", "name"), "inner");
    EXPECT_FALSE(json_string_field(R"({"name":"open)", "name"));
    EXPECT_FALSE(json_string_field(R"({"nam":"x"})", "name"));
    EXPECT_FALSE(json_string_field("{\"name\":\"\xff\"}", "name"));
    EXPECT_EQ(json_string_field(R"({"name":"画"})", "name"), "画");
}

} // namespace
