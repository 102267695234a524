// The page's file-system plugin and the phone's data service writing the same project files in
// one shell process: the conditional write, its version tags, and what many writers at once see.
#include <atomic>
#include <cstring>
#include <set>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../datasrv/temp_folder.h"
#include "../datasrv/test_client.h"
#include "../support/file_bytes.h"
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "datasrv/data_service.h"
#include "datatunnel/forward_request.h"
#include "datatunnel/outgoing_queue.h"
#include "lib/fs_access.h"
#include "lib/fs_plugin.h"

namespace fs = std::filesystem;
using Json = nlohmann::json;
using kelbo::CommandAnswer;
using kelbo::test::http_request;
using kelbo::test::HttpAnswer;
using kelbo::test::read_file;
using kelbo::test::write_file;

namespace {

class SharedWrites : public ::testing::Test {
  protected:
    void SetUp() override {
        project = root.path() / "proj";
        fs::create_directories(project / "canvases");
        fs::create_directories(project / "director");
        Json args = {
            {"projects",
             Json::array(
                 {{{"id", "p1"}, {"name", "One"}, {"dir", project.string()}, {"updatedAt", 1}}})}};
        auto started = kelbo::datasrv::data_service_start_json(*service, args);
        ASSERT_TRUE(started) << started.error();
        port = started->get<std::uint16_t>();
        kelbo::test::ServiceKeys::remember(port, service->port_slot()->key());
    }
    void TearDown() override { kelbo::datasrv::data_service_stop(*service); }

    // A plugin call as the page makes it, checked against the compiled-in grants; a text member
    // carried beside the JSON is put back in, as the page receives it.
    CommandAnswer plugin(const std::string& command, const Json& args) {
        auto answer = kelbo::fs_plugin_call(command, args, std::nullopt, access);
        if (!answer)
            return CommandAnswer::error("Command " + command + " not found");
        if (answer->kind == CommandAnswer::Kind::json && !answer->text_member.empty()) {
            Json out = Json::parse(answer->data);
            out[answer->text_member] = answer->text;
            return CommandAnswer::json(out.dump());
        }
        return *answer;
    }
    Json plugin_value(const std::string& command, const Json& args) {
        auto answer = plugin(command, args);
        EXPECT_EQ(answer.kind, CommandAnswer::Kind::json) << command << ": " << answer.data;
        return answer.kind == CommandAnswer::Kind::json ? Json::parse(answer.data) : Json();
    }
    HttpAnswer http(const std::string& method, const std::string& rel, const std::string& body = "",
                    const std::string& headers = "") {
        return http_request(port, method, "/v1/projects/p1/file?path=" + rel, body, headers);
    }
    static std::string quoted(const std::string& tag) { return "\"" + tag + "\""; }

    kelbo::test::TempFolder root;
    fs::path project;
    kelbo::FsAccess access = kelbo::granted_fs_access(fs::path("/nonexistent-app-data"));
    std::unique_ptr<kelbo::datasrv::DataService> service = kelbo::datasrv::new_data_service();
    std::uint16_t port = 0;
};

TEST_F(SharedWrites, ThePluginWritesAtTheVersionItReadAndTellsTheOneItFound) {
    fs::path file = project / "project.json";
    write_file(file, "v1");
    Json read = plugin_value("read_text_file_tagged", {{"path", file.string()}});
    ASSERT_EQ(read["contents"], "v1");
    std::string v1 = read["tag"];

    Json wrote = plugin_value(
        "write_text_file_if",
        {{"path", file.string()}, {"contents", "v2"}, {"expected", v1}, {"backup", true}});
    EXPECT_EQ(wrote["written"], true);
    std::string v2 = wrote["tag"];
    EXPECT_EQ(plugin_value("read_text_file_tagged", {{"path", file.string()}})["tag"], v2);
    EXPECT_EQ(read_file(project / "project.json.bak"), "v1");

    struct Case {
        const char* name;
        Json expected; // a discarded value: no `expected` at all
        bool written;
    };
    for (const auto& c :
         std::initializer_list<Case>{{"stale", v1, false},
                                     {"must not exist", nullptr, false},
                                     {"current", v2, true},
                                     {"unconditional", Json(Json::value_t::discarded), true}}) {
        Json args = {{"path", file.string()}, {"contents", std::string("by ") + c.name}};
        if (!c.expected.is_discarded())
            args["expected"] = c.expected;
        std::string before = read_file(file);
        Json out = plugin_value("write_text_file_if", args);
        EXPECT_EQ(out["written"], c.written) << c.name;
        EXPECT_EQ(read_file(file), c.written ? std::string("by ") + c.name : before) << c.name;
        EXPECT_EQ(out["tag"],
                  plugin_value("read_text_file_tagged", {{"path", file.string()}})["tag"])
            << c.name;
    }
    // Without `backup` the ".bak" is left as it was.
    EXPECT_EQ(read_file(project / "project.json.bak"), "v1");

    // A new file where none may be; a removed file's version names nothing any more.
    fs::path fresh = project / "canvases" / "n.json";
    Json made = plugin_value("write_text_file_if",
                             {{"path", fresh.string()}, {"contents", "{}"}, {"expected", nullptr}});
    EXPECT_EQ(made["written"], true);
    fs::remove(fresh);
    Json gone =
        plugin_value("write_text_file_if",
                     {{"path", fresh.string()}, {"contents", "{}"}, {"expected", made["tag"]}});
    EXPECT_EQ(gone, (Json{{"tag", nullptr}, {"written", false}}));
    EXPECT_FALSE(fs::exists(fresh));

    // A removed project folder is not made again by a save, and wrong arguments are refused.
    auto lost =
        plugin("write_text_file_if",
               {{"path", (root.path() / "gone" / "project.json").string()}, {"contents", "x"}});
    EXPECT_EQ(lost.kind, CommandAnswer::Kind::error);
    EXPECT_EQ(lost.data, "No such file or directory (os error 2)");
    EXPECT_FALSE(fs::exists(root.path() / "gone"));
    auto bad =
        plugin("write_text_file_if", {{"path", file.string()}, {"contents", "x"}, {"expected", 3}});
    EXPECT_EQ(bad.data, "invalid argument `expected` for command `write_text_file_if`");
    EXPECT_EQ(plugin("read_text_file_tagged", {{"path", project.string()}}).kind,
              CommandAnswer::Kind::error);
}

// A saver that holds a version asks whether the file is still at it before it sends a large
// body: while it is, the answer is the tag alone, and none of the file's bytes cross; once the
// other writer (here the phone through the data service) has written, the file comes whole.
TEST_F(SharedWrites, AReadNamingTheHeldVersionAnswersOnlyWhetherItStillHoldsIt) {
    fs::path file = project / "canvases" / "c1.json";
    write_file(file, "{\"v\":1}");
    std::string held = plugin_value("read_text_file_tagged", {{"path", file.string()}})["tag"];

    auto probe = [&](const fs::path& path, const Json& unless) {
        return kelbo::fs_plugin_call("read_text_file_tagged",
                                     {{"path", path.string()}, {"unless", unless}}, std::nullopt,
                                     access);
    };
    auto same = probe(file, held);
    ASSERT_TRUE(same);
    EXPECT_EQ(same->kind, CommandAnswer::Kind::json);
    EXPECT_TRUE(same->text_member.empty());
    EXPECT_TRUE(same->text.empty());
    EXPECT_EQ(Json::parse(same->data), (Json{{"tag", held}, {"unchanged", true}}));

    HttpAnswer put =
        http("PUT", "canvases/c1.json", "{\"v\":2}", "If-Match: " + quoted(held) + "\r\n");
    ASSERT_EQ(put.status, 204);
    Json changed =
        plugin_value("read_text_file_tagged", {{"path", file.string()}, {"unless", held}});
    EXPECT_EQ(changed["contents"], "{\"v\":2}");
    EXPECT_FALSE(changed.contains("unchanged"));
    EXPECT_NE(changed["tag"], held);
    // The version it answers is the one a write must name: the write lands over it, and the
    // version it was asked against is refused as it always was.
    EXPECT_EQ(plugin_value(
                  "write_text_file_if",
                  {{"path", file.string()}, {"contents", "mine"}, {"expected", held}})["written"],
              false);
    EXPECT_EQ(plugin_value("write_text_file_if", {{"path", file.string()},
                                                  {"contents", "mine"},
                                                  {"expected", changed["tag"]}})["written"],
              true);

    // Gone, outside the grants, or asked with a version that is not a text: refused as a read.
    fs::path gone = project / "canvases" / "gone.json";
    struct Case {
        const char* name;
        fs::path path;
        Json unless;
        std::string error;
    };
    const fs::path outside = root.path() / "elsewhere" / ".." / "proj" / "project.json";
    for (const auto& c : std::initializer_list<Case>{
             {"gone", gone, held, "No such file or directory (os error 2)"},
             {"refused path", outside, held, "forbidden path: " + outside.string()},
             {"not a text", file, 3,
              "invalid argument `unless` for command `read_text_file_tagged`"}}) {
        auto answer = probe(c.path, c.unless);
        ASSERT_TRUE(answer) << c.name;
        EXPECT_EQ(answer->kind, CommandAnswer::Kind::error) << c.name;
        EXPECT_EQ(answer->data, c.error) << c.name;
    }
    EXPECT_FALSE(fs::exists(gone));
    // Null names no version: the file is read whole.
    EXPECT_EQ(plugin_value("read_text_file_tagged",
                           {{"path", file.string()}, {"unless", nullptr}})["contents"],
              "mine");
}

// The page's string of some UTF-8 text, in the units its lengths count.
std::u16string utf16(std::string_view utf8) {
    std::u16string out;
    for (std::size_t i = 0; i < utf8.size();) {
        auto b = static_cast<unsigned char>(utf8[i]);
        int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        char32_t c = n == 1 ? b : b & (0x7F >> n);
        for (int k = 1; k < n; ++k)
            c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += n;
        if (c >= 0x10000) {
            out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

// A page that holds the text of the version it last wrote is sent only the stretch that the
// other writer changed, cut at whole characters, with the lengths it keeps of its own text.
TEST_F(SharedWrites, AChangedLargeFileComesAsTheStretchThatDiffersFromTheHeldVersion) {
    fs::path file = project / "canvases" / "c1.json";
    std::string filler;
    while (filler.size() < 70 * 1024)
        filler += "镜头一 雨夜 🎨 ";
    const std::string ours = "{\"a\":\"" + filler + "镜\",\"b\":\"" + filler + "\"}";
    struct Case {
        const char* name;
        std::string theirs;
    };
    std::size_t mid = ours.find("镜\",");
    const Case cases[] = {
        // "镜" and "镝" share their first two bytes: the stretch starts at the character.
        {"one character", ours.substr(0, mid) + "镝" + ours.substr(mid + 3)},
        {"a pair of units", ours.substr(0, mid) + "🎬" + ours.substr(mid + 3)},
        {"added at the end", ours + "\n"},
        {"cut at the start", ours.substr(1)},
        {"the same emoji twice", ours.substr(0, mid) + "🎨🎨" + ours.substr(mid)},
    };
    for (const auto& c : cases) {
        Json wrote =
            plugin_value("write_text_file_if", {{"path", file.string()}, {"contents", ours}});
        ASSERT_EQ(wrote["written"], true) << c.name;
        std::string held = wrote["tag"];
        ASSERT_EQ(http("PUT", "canvases/c1.json", c.theirs).status, 204) << c.name;
        Json got = plugin_value("read_text_file_tagged",
                                {{"path", file.string()}, {"unless", held}, {"delta", true}});
        std::u16string mine = utf16(ours);
        ASSERT_EQ(got["of"], mine.size()) << c.name;
        std::size_t head = got["head"], tail = got["tail"];
        std::u16string rebuilt = mine.substr(0, head) + utf16(got["contents"].get<std::string>()) +
                                 mine.substr(mine.size() - tail);
        EXPECT_TRUE(rebuilt == utf16(c.theirs)) << c.name;
        EXPECT_LT(got["contents"].get<std::string>().size(), 16u) << c.name;
        EXPECT_EQ(got["tag"],
                  plugin_value("read_text_file_tagged", {{"path", file.string()}})["tag"])
            << c.name;
    }

    // The whole text where the page does not say it holds the text, where the version it names
    // is no longer the one kept here (a read since kept the newer one), or where the file is small.
    Json wrote = plugin_value("write_text_file_if", {{"path", file.string()}, {"contents", ours}});
    std::string held = wrote["tag"];
    ASSERT_EQ(http("PUT", "canvases/c1.json", ours + " ").status, 204);
    Json plain = plugin_value("read_text_file_tagged", {{"path", file.string()}, {"unless", held}});
    EXPECT_EQ(plain["contents"], ours + " ");
    EXPECT_FALSE(plain.contains("head"));
    ASSERT_EQ(http("PUT", "canvases/c1.json", ours + "  ").status, 204);
    Json older = plugin_value("read_text_file_tagged",
                              {{"path", file.string()}, {"unless", held}, {"delta", true}});
    EXPECT_EQ(older["contents"], ours + "  ");
    EXPECT_FALSE(older.contains("head"));
    fs::path small = project / "project.json";
    std::string small_tag = plugin_value(
        "write_text_file_if", {{"path", small.string()}, {"contents", "{\"v\":1}"}})["tag"];
    ASSERT_EQ(http("PUT", "project.json", "{\"v\":2}").status, 204);
    Json whole = plugin_value("read_text_file_tagged",
                              {{"path", small.string()}, {"unless", small_tag}, {"delta", true}});
    EXPECT_EQ(whole["contents"], "{\"v\":2}");
    EXPECT_FALSE(whole.contains("head"));
}

// A file's text reaches the page as a plain string, never escaped into the answer's JSON; text
// that is not UTF-8 still goes through JSON, which replaces each bad sequence.
TEST_F(SharedWrites, FileTextsTravelBesideTheAnswersJson) {
    const std::string text = "{\"镜头\": \"雨夜\\n\"}\n\t🎨";
    write_file(project / "a.json", text);
    write_file(project / "latin1.txt", "caf\xe9");
    auto plain = kelbo::fs_plugin_call("read_text_file", {{"path", (project / "a.json").string()}},
                                       std::nullopt, access);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->kind, CommandAnswer::Kind::text);
    EXPECT_EQ(plain->data, text);
    auto tagged = kelbo::fs_plugin_call(
        "read_text_file_tagged", {{"path", (project / "a.json").string()}}, std::nullopt, access);
    ASSERT_TRUE(tagged);
    EXPECT_EQ(tagged->kind, CommandAnswer::Kind::json);
    EXPECT_EQ(tagged->text_member, "contents");
    EXPECT_EQ(tagged->text, text);
    EXPECT_FALSE(Json::parse(tagged->data).contains("contents"));
    // The plain read refuses bytes that are not UTF-8; the tagged read of project files answers
    // them replaced.
    auto plain_latin = kelbo::fs_plugin_call(
        "read_text_file", {{"path", (project / "latin1.txt").string()}}, std::nullopt, access);
    ASSERT_TRUE(plain_latin);
    EXPECT_EQ(plain_latin->kind, CommandAnswer::Kind::error);
    EXPECT_EQ(plain_latin->data, kelbo::kNotUtf8Text);
    auto latin =
        kelbo::fs_plugin_call("read_text_file_tagged",
                              {{"path", (project / "latin1.txt").string()}}, std::nullopt, access);
    ASSERT_TRUE(latin);
    EXPECT_EQ(latin->kind, CommandAnswer::Kind::json);
    EXPECT_TRUE(latin->text_member.empty());
    EXPECT_EQ(Json::parse(latin->data)["contents"], "caf\xef\xbf\xbd");
}

TEST_F(SharedWrites, CleaningAProjectFolderRemovesTheTempsACrashLeft) {
    for (const char* rel : {"project.json", "project.json.0123456789abcdef.tmp", "project.json.tmp",
                            "canvases/a.json.fedcba9876543210.tmp", "director/scene.json.tmp",
                            "notes.tmp", "assets/x.json.tmp"})
        write_file(project / rel, "x");
    EXPECT_EQ(plugin_value("clean_temps", {{"path", project.string()}}), 4);
    std::set<std::string> left;
    for (auto& e : fs::recursive_directory_iterator(project))
        if (e.is_regular_file())
            left.insert(fs::relative(e.path(), project).string());
    EXPECT_EQ(left, (std::set<std::string>{"project.json", "notes.tmp", "assets/x.json.tmp"}));
}

TEST_F(SharedWrites, TheDataServiceAnswersTheSameVersionsAsETags) {
    fs::path file = project / "project.json";
    write_file(file, "v1");
    auto got = http("GET", "project.json");
    ASSERT_EQ(got.status, 200);
    std::string v1 = plugin_value("read_text_file_tagged", {{"path", file.string()}})["tag"];
    EXPECT_EQ(got.headers["ETag"], quoted(v1));

    // The desktop saves; the phone's save of what it read before is refused, nothing written.
    Json desk = plugin_value(
        "write_text_file_if",
        {{"path", file.string()}, {"contents", "desk"}, {"expected", v1}, {"backup", true}});
    ASSERT_EQ(desk["written"], true);
    auto late = http("PUT", "project.json", "phone", "If-Match: " + quoted(v1) + "\r\n");
    EXPECT_EQ(late.status, 412);
    EXPECT_EQ(late.body, R"({"error":"文件已被另一端修改，未写入"})");
    EXPECT_EQ(late.headers["ETag"], quoted(desk["tag"]));
    EXPECT_EQ(read_file(file), "desk");
    EXPECT_EQ(read_file(project / "project.json.bak"), "v1");

    // At the version it was told, the phone's save lands and answers the new version.
    auto ok = http("PUT", "project.json", "phone", "If-Match: " + late.headers["ETag"] + "\r\n");
    EXPECT_EQ(ok.status, 204);
    EXPECT_EQ(read_file(file), "phone");
    EXPECT_EQ(ok.headers["ETag"],
              quoted(plugin_value("read_text_file_tagged", {{"path", file.string()}})["tag"]));
    EXPECT_EQ(read_file(project / "project.json.bak"), "desk");

    struct Case {
        const char* name;
        std::string rel, headers;
        int status;
    };
    for (const auto& c : std::initializer_list<Case>{
             {"a weak tag", "project.json", "If-Match: W/" + ok.headers["ETag"] + "\r\n", 412},
             {"must not exist, but does", "project.json", "If-None-Match: *\r\n", 412},
             {"must exist, and does", "project.json", "If-Match: *\r\n", 204},
             {"must exist, but does not", "canvases/none.json", "If-Match: *\r\n", 412},
             {"must not exist, and does not", "canvases/new.json", "If-None-Match: *\r\n", 204},
             {"no condition, as older phones send", "project.json", "", 204},
         }) {
        std::string before = fs::exists(project / c.rel) ? read_file(project / c.rel) : "(none)";
        auto a = http("PUT", c.rel, c.name, c.headers);
        EXPECT_EQ(a.status, c.status) << c.name << ": " << a.body;
        EXPECT_EQ(fs::exists(project / c.rel) ? read_file(project / c.rel) : "(none)",
                  c.status == 204 ? std::string(c.name) : before)
            << c.name;
    }
}

// The page's conditional writes through the plugin and the phone's conditional PUTs on one file,
// from many threads at once, each adding one to the number in the file and retrying when
// refused; beside them unconditional writes of another file through both. Every write lands
// whole or is refused as changed, none fails, and no update is lost.
TEST_F(SharedWrites, ManyPluginWritesAndServicePutsOnOneFileLoseNothing) {
    fs::path file = project / "project.json";
    fs::path scene = project / "director" / "scene.json";
    const std::string pad(200 * 1024, 'p');
    auto text = [&](long n) { return std::to_string(n) + "|" + pad; };
    write_file(file, text(0));
    write_file(scene, "start");
    constexpr int kEach = 15;
    std::atomic<int> failures{0}, torn{0}, wrong{0};
    std::vector<std::string> problems;
    std::mutex problems_lock;
    auto problem = [&](std::atomic<int>& count, std::string what) {
        ++count;
        std::lock_guard guard(problems_lock);
        if (problems.size() < 10)
            problems.push_back(std::move(what));
    };
    auto count_of = [&](const std::string& bytes) -> std::optional<long> {
        auto bar = bytes.find('|');
        if (bar == std::string::npos || bar == 0 ||
            bytes.compare(bar + 1, std::string::npos, pad) != 0)
            return std::nullopt;
        return std::stol(bytes.substr(0, bar));
    };

    auto desk = [&] {
        for (int done = 0; done < kEach;) {
            auto read = plugin("read_text_file_tagged", {{"path", file.string()}});
            if (read.kind != CommandAnswer::Kind::json)
                return problem(failures, "plugin read: " + read.data);
            Json r = Json::parse(read.data);
            auto n = count_of(r["contents"]);
            if (!n)
                return problem(torn, "plugin read a torn file");
            auto out = plugin("write_text_file_if", {{"path", file.string()},
                                                     {"contents", text(*n + 1)},
                                                     {"expected", r["tag"]},
                                                     {"backup", true}});
            if (out.kind != CommandAnswer::Kind::json)
                return problem(failures, "plugin write: " + out.data);
            Json o = Json::parse(out.data);
            if (o["tag"].is_null() || (o["written"] == false && o["tag"] == r["tag"]))
                problem(wrong, "plugin answer " + out.data);
            if (o["written"] == true)
                ++done;
        }
    };
    auto phone = [&] {
        for (int done = 0; done < kEach;) {
            auto got = http("GET", "project.json");
            if (got.status != 200)
                return problem(failures, "GET " + std::to_string(got.status) + " " + got.body);
            auto n = count_of(got.body);
            if (!n)
                return problem(torn, "GET a torn file");
            std::string etag = got.headers["ETag"];
            auto put = http("PUT", "project.json", text(*n + 1), "If-Match: " + etag + "\r\n");
            if (put.status != 204 && put.status != 412)
                return problem(failures, "PUT " + std::to_string(put.status) + " " + put.body);
            if (put.headers["ETag"].empty() || (put.status == 412 && put.headers["ETag"] == etag))
                problem(wrong, "PUT answer without a new version");
            if (put.status == 204)
                ++done;
        }
    };
    // Unconditional writes of one file from both sides: each lands whole, none fails.
    std::atomic<bool> stop{false};
    auto plain_desk = [&] {
        for (int i = 0; !stop; ++i) {
            auto out =
                plugin("write_text_file", {{"path", scene.string()}, {"contents", "desk " + pad}});
            if (out.kind == CommandAnswer::Kind::error)
                return problem(failures, "write_text_file: " + out.data);
        }
    };
    auto plain_phone = [&] {
        while (!stop) {
            auto put = http("PUT", "director/scene.json", "phone " + pad);
            if (put.status != 204)
                return problem(failures,
                               "plain PUT " + std::to_string(put.status) + " " + put.body);
        }
    };

    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i) {
        threads.emplace_back(desk);
        threads.emplace_back(phone);
    }
    std::thread a(plain_desk), b(plain_phone);
    for (auto& t : threads)
        t.join();
    stop = true;
    a.join();
    b.join();

    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(wrong.load(), 0);
    for (auto& p : problems)
        ADD_FAILURE() << p;
    EXPECT_EQ(count_of(read_file(file)), 6 * kEach);
    std::string last = read_file(scene);
    EXPECT_TRUE(last == "desk " + pad || last == "phone " + pad) << last.substr(0, 20);
    for (auto& e : fs::recursive_directory_iterator(project))
        EXPECT_NE(e.path().extension(), ".tmp") << e.path();
}

// The phone's request as the relay hands it over, replayed by the tunnel against this service:
// answers the "dres" header and the body frame.
std::pair<Json, std::string> through_tunnel(const Json& dreq, kelbo::datatunnel::PortSource port) {
    namespace asio = boost::asio;
    asio::io_context io;
    kelbo::datatunnel::QueueReceiver queue;
    asio::co_spawn(io, kelbo::datatunnel::forward_request(dreq, std::move(port), queue.sender(), {}),
                   asio::detached);
    std::vector<kelbo::datatunnel::WsMessage> got;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            while (auto m = co_await queue.next())
                got.push_back(std::move(*m));
        },
        asio::detached);
    io.run();
    if (got.size() != 2)
        return {Json(), ""};
    return {Json::parse(got[0].data), got[1].data.substr(4)};
}

// The phone knows no key: the tunnel adds the one of this run, and a phone's own header of that
// name is never passed on.
TEST_F(SharedWrites, ThePhonesRequestsThroughTheTunnelCarryTheKeyOfThisRun) {
    write_file(project / "project.json", "v1");
    auto slot = service->port_slot();
    auto keyed = [slot]() -> std::optional<kelbo::datatunnel::ServiceAddress> {
        return kelbo::datatunnel::ServiceAddress{*slot->get(), slot->key()};
    };
    Json read = {{"type", "dreq"},
                 {"id", 7},
                 {"path", "/v1/projects/p1/file?path=project.json"},
                 {"headers", {{"authorization", "Bearer " + std::string(32, '0')}}}};
    auto [dres, body] = through_tunnel(read, keyed);
    EXPECT_EQ(dres["status"], 200) << dres.dump();
    EXPECT_EQ(body, "v1");

    Json put = {{"type", "dreq"},
                {"id", 8},
                {"method", "PUT"},
                {"path", "/v1/projects/p1/file?path=project.json"},
                {"body", "djI="}}; // "v2"
    EXPECT_EQ(through_tunnel(put, keyed).first["status"], 204);
    EXPECT_EQ(read_file(project / "project.json"), "v2");

    // A forwarder without the key is any other caller.
    auto unkeyed = [slot]() -> std::optional<kelbo::datatunnel::ServiceAddress> {
        return kelbo::datatunnel::ServiceAddress{*slot->get(), {}};
    };
    put["body"] = "djM="; // "v3"
    EXPECT_EQ(through_tunnel(put, unkeyed).first["status"], 403);
    EXPECT_EQ(through_tunnel(read, unkeyed).first["status"], 403);
    EXPECT_EQ(read_file(project / "project.json"), "v2");
}

// A named pipe, a device or a socket where a canvas file belongs is the user's own thing:
// neither side opens it to wait for a peer or writes into it, both refuse at once and name it,
// and it stays what it was. The device is reached through a link to /dev/null, which any
// account can make; the data service refuses that link before anything, as it leads out of
// the project folder.
TEST_F(SharedWrites, APipeADeviceOrASocketAtAProjectFilesPathIsRefusedAtOnceByBothSides) {
    fs::create_directories(project / "canvases");
    const fs::path pipe = project / "canvases" / "c1.json";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const fs::path socket_path = project / "canvases" / "c2.json";
    int sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    ASSERT_LT(socket_path.string().size(), sizeof addr.sun_path);
    std::strcpy(addr.sun_path, socket_path.c_str());
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    const fs::path device = project / "canvases" / "c3.json";
    fs::create_symlink("/dev/null", device);

    for (const auto& [path, kind] : {std::pair{pipe, "命名管道"}, std::pair{socket_path, "套接字"},
                                     std::pair{device, "字符设备"}}) {
        const std::string p = path.string();
        for (const auto& [command, args] : std::initializer_list<std::pair<const char*, Json>>{
                 {"read_text_file_tagged", {{"path", p}}},
                 {"read_text_file", {{"path", p}}},
                 {"read_file", {{"path", p}}},
                 {"write_text_file_if", {{"path", p}, {"contents", "{}"}}},
                 {"write_text_file_if", {{"path", p}, {"contents", "{}"}, {"expected", nullptr}}},
                 {"write_text_file", {{"path", p}, {"contents", "{}"}}},
                 {"write_text_file", {{"path", p}, {"contents", "{}"}, {"append", true}}},
                 {"copy_file", {{"fromPath", p}, {"toPath", (project / "copy.json").string()}}},
             }) {
            CommandAnswer answer = plugin(command, args);
            EXPECT_EQ(answer.kind, CommandAnswer::Kind::error) << command << " " << answer.data;
            EXPECT_NE(answer.data.find(kind), std::string::npos) << command << " " << answer.data;
            EXPECT_NE(answer.data.find(p), std::string::npos) << command << " " << answer.data;
        }
        const std::string rel = "canvases/" + path.filename().string();
        auto read = http("GET", rel);
        auto put = http("PUT", rel, "{}");
        if (path == device) {
            EXPECT_EQ(read.status, 400) << read.body;
            EXPECT_EQ(put.status, 400) << put.body;
            continue;
        }
        EXPECT_EQ(read.status, 404) << read.body;
        EXPECT_NE(read.body.find(kind), std::string::npos) << read.body;
        EXPECT_EQ(put.status, 500) << put.body;
        EXPECT_NE(put.body.find(kind), std::string::npos) << put.body;
    }
    struct stat st {};
    ASSERT_EQ(::lstat(pipe.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    ASSERT_EQ(::lstat(socket_path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    ASSERT_EQ(::lstat(device.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(::stat(device.c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_FALSE(fs::exists(project / "copy.json"));
    ::close(sock);
}

// A file that is there but that this account cannot read now is not known to be gone: no write
// of either side replaces it. Root reads every file, so as root the shell's side is checked in a
// child that has become another account, to which the file is unreadable; the service's side
// runs on this process's threads and is checked only when the tests do not run as root.
TEST_F(SharedWrites, AFileThatCannotBeReadIsNeverWrittenOver) {
    const fs::path file = project / "project.json";
    write_file(file, "theirs");
    const std::vector<Json> conditional = {
        Json{{"path", file.string()}, {"contents", "ours"}},
        Json{{"path", file.string()}, {"contents", "ours"}, {"expected", nullptr}}};
    const Json plain = {{"path", file.string()}, {"contents", "ours"}};
    if (::geteuid() == 0) {
        // The account the child becomes owns the project folder, so that only the file's own
        // modes stand in its way, and may pass through the folders above it.
        constexpr uid_t kOther = 65534;
        fs::permissions(root.path(), fs::perms::owner_all | fs::perms::others_exec);
        ASSERT_EQ(::chown(project.c_str(), kOther, kOther), 0);
        ASSERT_EQ(::chown(file.c_str(), kOther, kOther), 0);
        fs::permissions(file, fs::perms::none);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (::setgid(kOther) != 0 || ::setuid(kOther) != 0)
                ::_exit(2);
            int refused = 0;
            for (const Json& args : conditional) {
                CommandAnswer answer = plugin("write_text_file_if", args);
                refused += answer.kind == CommandAnswer::Kind::error &&
                           answer.data.find("os error 13") != std::string::npos;
            }
            refused += plugin("write_text_file", plain).kind == CommandAnswer::Kind::error;
            ::_exit(refused == 3 ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0)
            << "1: a write went through or gave another cause; 2: could not become the account";
    } else {
        fs::permissions(file, fs::perms::none);
        for (const Json& args : conditional) {
            CommandAnswer answer = plugin("write_text_file_if", args);
            EXPECT_EQ(answer.kind, CommandAnswer::Kind::error) << answer.data;
            EXPECT_NE(answer.data.find("os error 13"), std::string::npos) << answer.data;
        }
        EXPECT_EQ(plugin("write_text_file", plain).kind, CommandAnswer::Kind::error);
        EXPECT_EQ(http("PUT", "project.json", "ours").status, 500);
    }
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(read_file(file), "theirs");
    EXPECT_FALSE(fs::exists(project / "project.json.bak"));
}

} // namespace
