// Raw requests over a socket of their own against the running service: message framing and
// the conditions of writes and removals as RFC 9112 and RFC 9110 have them. Wherever the
// service refuses, the file keeps its bytes and nothing else appears in the project folder.
#include <set>

#include <gtest/gtest.h>

#include "../support/file_bytes.h"
#include "case_name.h"
#include "datasrv/data_service.h"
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

constexpr const char* kOld = "{\"v\":\"old\"}";
constexpr const char* kFolderGone = R"({"error":"项目文件夹不存在（可能已被移动或删除），未保存"})";

// Every path below the folder, files and folders alike.
std::set<std::string> tree(const fs::path& folder) {
    std::set<std::string> out;
    for (auto& e : fs::recursive_directory_iterator(folder))
        out.insert(e.path().lexically_relative(folder).string());
    return out;
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

class RawRequests : public ::testing::Test {
  protected:
    void SetUp() override {
        project = root.path() / "proj";
        fs::create_directories(project);
        json args = {{"projects", json::array({{{"id", "p1"},
                                                {"name", "One"},
                                                {"dir", project.string()},
                                                {"updatedAt", 1}}})}};
        auto r = data_service_start_json(*ds, args);
        ASSERT_TRUE(r) << r.error();
        port = r->get<std::uint16_t>();
        kelbo::test::ServiceKeys::remember(port, ds->port_slot()->key());
    }

    // project.json as a writer last left it, and its version as the service tells it.
    std::string fresh_file() {
        for (auto& e : fs::directory_iterator(project))
            fs::remove_all(e.path());
        write_file(project / "project.json", kOld);
        auto got = http_request(port, "GET", "/v1/projects/p1/file?path=project.json");
        EXPECT_EQ(got.status, 200);
        std::string etag = got.headers["ETag"];
        EXPECT_GE(etag.size(), 3u);
        return etag.substr(1, etag.size() - 2);
    }

    // Sends the parts one after another, then reads the answer.
    HttpAnswer send(const std::vector<std::string>& parts) {
        RawConnection c(port);
        EXPECT_TRUE(c.connected());
        for (auto& part : parts)
            c.send(part);
        return c.receive();
    }

    TempFolder root;
    fs::path project;
    std::unique_ptr<DataService> ds = new_data_service();
    std::uint16_t port = 0;
};

struct RawCase {
    const char* name;
    // The request, in the pieces it is sent in; "{tag}" stands for the file's current version.
    std::vector<std::string> parts;
    int status;
    std::string status_line; // after "HTTP/1.1 "
    std::string error;       // the answer's `error`; empty for a success
    // What project.json holds afterwards; none: it was removed.
    std::optional<std::string> after;
    // The names in the project folder afterwards, beside project.json and its copy.
    std::set<std::string> also = {};
};

class RawRequestTable : public RawRequests, public ::testing::WithParamInterface<RawCase> {};

const std::string kPut = "PUT /v1/projects/p1/file?path=project.json HTTP/1.1\r\nHost: 127.0.0.1\r\n";
const std::string kDelete =
    "DELETE /v1/projects/p1/file?path=project.json HTTP/1.1\r\nHost: 127.0.0.1\r\n";
const std::string kNew = "{\"v\":\"new\"}"; // 11 bytes
const std::string kNewLength = "Content-Length: 11\r\n";
const std::string kNow = "If-Match: \"{tag}\"\r\n";
const std::string kChanged = "文件已被另一端修改，未写入";
const std::string kBadLength = "invalid content-length";

TEST_P(RawRequestTable, AnswersAsTheRfcSaysAndRefusalsTouchNothing) {
    const RawCase& c = GetParam();
    std::string tag = fresh_file();
    std::vector<std::string> parts;
    for (auto& part : c.parts)
        parts.push_back(replace_all(part, "{tag}", tag));
    auto a = send(parts);

    EXPECT_EQ(a.status, c.status) << a.body;
    EXPECT_EQ(a.status_line, "HTTP/1.1 " + c.status_line);
    if (c.error.empty()) {
        EXPECT_TRUE(a.body.empty()) << a.body;
    } else {
        EXPECT_EQ(json::parse(a.body, nullptr, false), json({{"error", c.error}})) << a.body;
    }
    fs::path file = project / "project.json";
    if (c.after) {
        EXPECT_EQ(fs::exists(file) ? read_file(file) : "(none)", *c.after);
    } else {
        EXPECT_FALSE(fs::exists(file));
    }

    // A refusal leaves no temp, no copy and no folder; a write keeps the previous version's copy.
    std::set<std::string> names = c.also;
    if (c.after)
        names.insert("project.json");
    if (c.after && *c.after != kOld)
        names.insert("project.json.bak");
    EXPECT_EQ(tree(project), names);
    // A refusal of a write names the version that is there.
    if (c.status == 412 && c.parts.front().find("path=project.json ") != std::string::npos) {
        EXPECT_EQ(a.headers["ETag"], "\"" + tag + "\"");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, RawRequestTable,
    ::testing::Values(
        // Framing (RFC 9112 section 6): a length is one number; without one no upload is read.
        RawCase{"length abc", {kPut + kNow + "Content-Length: abc\r\n\r\n" + kNew}, 400,
                "400 Bad Request", kBadLength, kOld},
        RawCase{"length -1", {kPut + kNow + "Content-Length: -1\r\n\r\n" + kNew}, 400,
                "400 Bad Request", kBadLength, kOld},
        RawCase{"length 1e3", {kPut + kNow + "Content-Length: 1e3\r\n\r\n" + kNew}, 400,
                "400 Bad Request", kBadLength, kOld},
        RawCase{"length 12, 12", {kPut + kNow + "Content-Length: 12, 12\r\n\r\n" + kNew + " "},
                204, "204 No Content", "", kNew + " "},
        RawCase{"length 11, 12", {kPut + kNow + "Content-Length: 11, 12\r\n\r\n" + kNew}, 400,
                "400 Bad Request", kBadLength, kOld},
        RawCase{"length on two unequal lines",
                {kPut + kNow + kNewLength + "Content-Length: 3\r\n\r\n" + kNew}, 400,
                "400 Bad Request", kBadLength, kOld},
        RawCase{"no length", {kPut + kNow + "\r\n" + kNew}, 411, "411 Length Required",
                "content-length required", kOld},
        RawCase{"chunked", {kPut + kNow + "Transfer-Encoding: chunked\r\n\r\nb\r\n" + kNew + "\r\n0\r\n\r\n"},
                400, "400 Bad Request", "transfer-encoding not supported", kOld},
        // The head limit counts the whole head, however the reads cut it.
        RawCase{"head over the limit across two reads",
                {kPut + kNow + kNewLength + "X-Pad: " + std::string(60000, 'p'),
                 std::string(8000, 'p') + "\r\n\r\n" + kNew},
                431, "431 Request Header Fields Too Large", "request head too large", kOld},
        // Conditions (RFC 9110 section 13.1).
        RawCase{"the current tag", {kPut + kNow + kNewLength + "\r\n" + kNew}, 204,
                "204 No Content", "", kNew},
        RawCase{"a list holding the current tag",
                {kPut + "If-Match: \"stale\", \"{tag}\"\r\n" + kNewLength + "\r\n" + kNew}, 204,
                "204 No Content", "", kNew},
        RawCase{"a list without it",
                {kPut + "If-Match: \"stale\", \"older\"\r\n" + kNewLength + "\r\n" + kNew}, 412,
                "412 Precondition Failed", kChanged, kOld},
        RawCase{"the current tag, weak", {kPut + "If-Match: W/\"{tag}\"\r\n" + kNewLength + "\r\n" + kNew},
                412, "412 Precondition Failed", kChanged, kOld},
        RawCase{"two lines are one list",
                {kPut + "If-Match: \"stale\"\r\nIf-Match: \"{tag}\"\r\n" + kNewLength + "\r\n" + kNew},
                204, "204 No Content", "", kNew},
        RawCase{"two lines, the current tag in neither",
                {kPut + "If-Match: \"{tag}x\"\r\nIf-Match: \"stale\"\r\n" + kNewLength + "\r\n" + kNew},
                412, "412 Precondition Failed", kChanged, kOld},
        RawCase{"if-none-match the current tag",
                {kPut + "If-None-Match: \"{tag}\"\r\n" + kNewLength + "\r\n" + kNew}, 412,
                "412 Precondition Failed", kChanged, kOld},
        RawCase{"if-none-match the current tag, weak",
                {kPut + "If-None-Match: \"x\", W/\"{tag}\"\r\n" + kNewLength + "\r\n" + kNew}, 412,
                "412 Precondition Failed", kChanged, kOld},
        RawCase{"if-none-match another tag",
                {kPut + "If-None-Match: \"stale\"\r\n" + kNewLength + "\r\n" + kNew}, 204,
                "204 No Content", "", kNew},
        RawCase{"if-match passes, if-none-match refuses",
                {kPut + kNow + "If-None-Match: *\r\n" + kNewLength + "\r\n" + kNew}, 412,
                "412 Precondition Failed", kChanged, kOld},
        RawCase{"a refused write into a new folder",
                {"PUT /v1/projects/p1/file?path=new/deeper/a.json HTTP/1.1\r\nIf-Match: *\r\n" +
                 kNewLength + "\r\n" + kNew},
                412, "412 Precondition Failed", kChanged, kOld},
        RawCase{"a write into a new folder",
                {"PUT /v1/projects/p1/file?path=new/deeper/a.json HTTP/1.1\r\nIf-None-Match: *\r\n" +
                 kNewLength + "\r\n" + kNew},
                204, "204 No Content", "", kOld, {"new", "new/deeper", "new/deeper/a.json"}},
        // Removals take the same conditions.
        RawCase{"delete at a stale tag", {kDelete + "If-Match: \"stale\"\r\n\r\n"}, 412,
                "412 Precondition Failed", kChanged, kOld},
        RawCase{"delete unless the current tag", {kDelete + "If-None-Match: \"{tag}\"\r\n\r\n"},
                412, "412 Precondition Failed", kChanged, kOld},
        RawCase{"delete at the current tag", {kDelete + kNow + "\r\n"}, 204, "204 No Content", "",
                std::nullopt},
        RawCase{"delete without a condition", {kDelete + "\r\n"}, 204, "204 No Content", "",
                std::nullopt},
        // Reason texts of the other answers.
        RawCase{"not found", {"GET /v1/nothing HTTP/1.1\r\n\r\n"}, 404, "404 Not Found",
                "not found", kOld},
        RawCase{"run without ids",
                {"POST /v1/projects/p1/run HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}"}, 400,
                "400 Bad Request", "缺少 canvasId 或 nodeId", kOld},
        RawCase{"the project folder itself",
                {"PUT /v1/projects/p1/file?path= HTTP/1.1\r\n" + kNewLength + "\r\n" + kNew}, 500,
                "500 Internal Server Error", "替换旧文件失败：Is a directory (os error 21)", kOld}),
    kelbo::test::CaseName{});

TEST_F(RawRequests, AReadAnswersOkAndARangePartialContent) {
    fresh_file();
    auto whole = send({"GET /v1/projects/p1/asset?path=project.json HTTP/1.1\r\n\r\n"});
    EXPECT_EQ(whole.status_line, "HTTP/1.1 200 OK");
    auto part = send(
        {"GET /v1/projects/p1/asset?path=project.json HTTP/1.1\r\nRange: bytes=0-1\r\n\r\n"});
    EXPECT_EQ(part.status_line, "HTTP/1.1 206 Partial Content");
    EXPECT_EQ(part.body, "{\"");
}

// The phone saves into a project folder that was moved away meanwhile: nothing of it is made
// again, whatever the write's condition, and the phone is told why in its own language.
TEST_F(RawRequests, AProjectFolderThatWasRemovedIsNeverMadeAgain) {
    std::string tag = fresh_file();
    fs::path moved = root.path() / "moved";
    fs::rename(project, moved);
    for (const std::string& request :
         {"PUT /v1/projects/p1/file?path=project.json HTTP/1.1\r\nIf-Match: \"" + tag + "\"\r\n" +
              kNewLength + "\r\n" + kNew,
          "PUT /v1/projects/p1/file?path=project.json HTTP/1.1\r\n" + kNewLength + "\r\n" + kNew,
          "PUT /v1/projects/p1/file?path=director/scene.json HTTP/1.1\r\n" + kNewLength + "\r\n" +
              kNew,
          std::string("POST /v1/projects/p1/mkdir?path=director HTTP/1.1\r\n"
                      "Content-Length: 0\r\n\r\n")}) {
        auto a = send({request});
        EXPECT_EQ(a.status, 404) << request;
        EXPECT_EQ(a.status_line, "HTTP/1.1 404 Not Found");
        EXPECT_EQ(a.body, kFolderGone) << request;
        EXPECT_FALSE(fs::exists(project)) << request;
    }
    // Back where it was, the project takes the save, sub-folders included.
    fs::rename(moved, project);
    auto a = send({"PUT /v1/projects/p1/file?path=director/scene.json HTTP/1.1\r\n" + kNewLength +
                   "\r\n" + kNew});
    EXPECT_EQ(a.status, 204) << a.body;
    EXPECT_EQ(read_file(project / "director" / "scene.json"), kNew);
    EXPECT_EQ(read_file(project / "project.json"), kOld);
}

// Reads by their tag (RFC 9110 sections 8.8 and 13.1.2): a reader that holds the current
// version, named strongly or weakly, or asks for any with "*", is told 304 with that version and
// no bytes; any other list reads the file whole.
struct ConditionalRead {
    const char* name;
    std::string if_none_match; // "{tag}" stands for the file's current version
    int status;
};

class ConditionalReads : public RawRequests,
                         public ::testing::WithParamInterface<ConditionalRead> {};

TEST_P(ConditionalReads, AnUnchangedFileIsNotSentAgain) {
    const ConditionalRead& c = GetParam();
    std::string tag = fresh_file();
    auto a = send({"GET /v1/projects/p1/file?path=project.json HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                   "If-None-Match: " +
                   replace_all(c.if_none_match, "{tag}", tag) + "\r\n\r\n"});
    EXPECT_EQ(a.status, c.status) << a.body;
    EXPECT_EQ(a.headers["ETag"], "\"" + tag + "\"");
    if (c.status == 304) {
        EXPECT_EQ(a.status_line, "HTTP/1.1 304 Not Modified");
        EXPECT_TRUE(a.body.empty()) << a.body;
        EXPECT_EQ(a.header_order,
                  (std::vector<std::string>{"Connection", "Cache-Control", "ETag"}));
    } else {
        EXPECT_EQ(a.body, kOld);
        EXPECT_EQ(a.headers["Content-Length"], std::to_string(std::string(kOld).size()));
    }
    EXPECT_EQ(read_file(project / "project.json"), kOld);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ConditionalReads,
    ::testing::Values(ConditionalRead{"the same tag", "\"{tag}\"", 304},
                      ConditionalRead{"another tag", "\"stale\"", 200},
                      ConditionalRead{"any version", "*", 304},
                      ConditionalRead{"the same tag, weak", "W/\"{tag}\"", 304},
                      ConditionalRead{"the same tag among others", "\"stale\", W/\"{tag}\"", 304},
                      ConditionalRead{"the tag with more after it", "\"{tag}x\"", 200},
                      ConditionalRead{"an unclosed tag", "\"{tag}", 200}),
    kelbo::test::CaseName{});

TEST_F(RawRequests, AConditionalReadOfAMissingFileTellsItIsMissing) {
    auto a = http_request(port, "GET", "/v1/projects/p1/file?path=none.json", "",
                          "If-None-Match: *\r\n");
    EXPECT_EQ(a.status, 404);
    EXPECT_EQ(json::parse(a.body, nullptr, false),
              json({{"error", "读取失败：No such file or directory (os error 2)"}}));
}

} // namespace
