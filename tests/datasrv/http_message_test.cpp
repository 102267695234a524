#include "datasrv/http_message.h"

#include <gtest/gtest.h>

#include "case_name.h"

using namespace kelbo::datasrv;
using State = RequestReader::State;

namespace {

// Feeds `bytes` in pieces of `step` (at most the read size), then the end of the stream when
// asked; answers the reader's final state.
State read_all(RequestReader& reader, const std::string& bytes, std::size_t step, bool close) {
    for (std::size_t at = 0; at < bytes.size() && reader.state() == State::need_more; at += step)
        reader.feed(std::string_view(bytes).substr(at, step));
    if (close)
        reader.end_of_stream();
    return reader.state();
}

struct ReaderCase {
    const char* name;
    std::string bytes;
    bool close;     // the peer closes after sending
    State expected; // done or rejected, or need_more while waiting
    std::string body = "";
    std::uint16_t refusal = 0; // the status a refused request is answered with
};

class Reader : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(Reader, WholeAndByteByByte) {
    for (std::size_t step : {kReadSize, std::size_t{1}}) {
        RequestReader reader;
        EXPECT_EQ(read_all(reader, GetParam().bytes, step, GetParam().close), GetParam().expected)
            << GetParam().name << " step " << step;
        if (GetParam().expected == State::done) {
            EXPECT_EQ(reader.take().body, GetParam().body);
        }
        if (GetParam().expected == State::refused) {
            EXPECT_EQ(reader.refusal_status(), GetParam().refusal) << GetParam().name;
        }
    }
}

const std::string kGet = "GET /v1/health HTTP/1.1\r\n";

INSTANTIATE_TEST_SUITE_P(
    Table, Reader,
    ::testing::Values(
        ReaderCase{"no headers", kGet + "\r\n", false, State::done},
        ReaderCase{"other version", "GET /v1/health HTTP/1.0\r\n\r\n", false, State::done},
        ReaderCase{"no version", "GET   /v1/health\r\n\r\n", false, State::done},
        ReaderCase{"method only", "GET\r\n\r\n", false, State::rejected},
        ReaderCase{"invalid utf-8", kGet + "X-A: \xff\r\n\r\n", false, State::rejected},
        ReaderCase{"closed in head", kGet + "Host: 127.0.0.1\r\n", true, State::rejected},
        ReaderCase{"waits for the head", kGet + "Host: 127.0.0.1\r\n", false, State::need_more},
        ReaderCase{"mixed-case length", kGet + "CoNtEnT-LeNgTh: 3\r\n\r\nabc", false, State::done,
                   "abc"},
        // A length is one decimal number (RFC 9112 section 6.3), or a list of equal ones; any
        // other value frames no body, and a body read as empty would be written as one.
        ReaderCase{"plus sign", kGet + "Content-Length: +5\r\n\r\nabcde", false, State::refused,
                   "", 400},
        ReaderCase{"5x", kGet + "Content-Length: 5x\r\n\r\nabc", false, State::refused, "", 400},
        ReaderCase{"-1", kGet + "Content-Length: -1\r\n\r\nabc", false, State::refused, "", 400},
        ReaderCase{"abc", kGet + "Content-Length: abc\r\n\r\nabc", false, State::refused, "", 400},
        ReaderCase{"1e3", kGet + "Content-Length: 1e3\r\n\r\nabc", false, State::refused, "", 400},
        ReaderCase{"empty", kGet + "Content-Length:\r\n\r\nabc", false, State::refused, "", 400},
        ReaderCase{"overflow", kGet + "Content-Length: 99999999999999999999\r\n\r\nabc", false,
                   State::refused, "", 400},
        ReaderCase{"unequal list", kGet + "Content-Length: 1, 2\r\n\r\nabc", false,
                   State::refused, "", 400},
        ReaderCase{"unequal lines", kGet + "Content-Length: 1\r\ncontent-length: 2\r\n\r\nabc",
                   false, State::refused, "", 400},
        ReaderCase{"equal list", kGet + "Content-Length: 3, 3\r\n\r\nabcd", false, State::done,
                   "abc"},
        ReaderCase{"equal lines", kGet + "Content-Length: 2\r\nContent-Length:2\r\n\r\nabc",
                   false, State::done, "ab"},
        ReaderCase{"leading zeros", kGet + "Content-Length: 003\r\n\r\nabcd", false, State::done,
                   "abc"},
        ReaderCase{"PUT without length", "PUT /v1/x HTTP/1.1\r\n\r\nabc", false, State::refused,
                   "", 411},
        ReaderCase{"POST without length", "POST /v1/x HTTP/1.1\r\n\r\n", false, State::refused,
                   "", 411},
        ReaderCase{"GET without length", kGet + "\r\nabc", false, State::done, ""},
        ReaderCase{"extra bytes dropped", kGet + "Content-Length: 3\r\n\r\n0123456789", false,
                   State::done, "012"},
        // A client that died mid-upload: its truncated body must not be served.
        ReaderCase{"short body on close", kGet + "Content-Length: 10\r\n\r\nabcd", true,
                   State::rejected},
        ReaderCase{"waits for the body", kGet + "Content-Length: 10\r\n\r\nabcd", false,
                   State::need_more},
        ReaderCase{"largest body declared", kGet + "Content-Length: 67108864\r\n\r\n", false,
                   State::need_more},
        ReaderCase{"chunked body",
                   kGet + "Transfer-Encoding: chunked\r\n\r\n4\r\nabcd\r\n0\r\n\r\n", false,
                   State::refused, "", 400},
        ReaderCase{"any transfer coding",
                   kGet + "content-length: 4\r\nTRANSFER-ENCODING: gzip\r\n\r\nabcd", false,
                   State::refused, "", 400},
        ReaderCase{"body too large", kGet + "Content-Length: 67108865\r\n\r\n", false,
                   State::rejected},
        ReaderCase{"head too large", kGet + std::string(70000, 'x'), false, State::refused, "",
                   431},
        ReaderCase{"loopback host with port", kGet + "Host: 127.0.0.1:8080\r\n\r\n", false,
                   State::done},
        ReaderCase{"localhost", kGet + "host: LocalHost\r\n\r\n", false, State::done},
        ReaderCase{"foreign host", kGet + "Host: attacker.example:8080\r\n\r\n", false,
                   State::rejected},
        ReaderCase{"browser origin", kGet + "Origin: https://attacker.example\r\n\r\n", false,
                   State::rejected}),
    kelbo::test::CaseName{});

TEST(ReaderFields, MethodTargetAndRange) {
    RequestReader reader;
    ASSERT_EQ(read_all(reader,
                       "get /v1/projects/a%20b/asset?path=x HTTP/1.1\r\nRange:  bytes=0-1 \r\n"
                       "X-Other\r\n\r\n",
                       kReadSize, false),
              State::done);
    auto r = reader.take();
    EXPECT_EQ(r.method, "get");
    EXPECT_EQ(r.target, "/v1/projects/a%20b/asset?path=x");
    EXPECT_EQ(r.range, "bytes=0-1");
    EXPECT_EQ(r.content_length, 0u);
}

TEST(ReaderLimits, EveryByteOfTheHeadCountsHoweverTheReadsCutIt) {
    // The read that takes the head past 65536 bytes also ends it: still too long.
    RequestReader ends_late;
    ASSERT_EQ(ends_late.feed(kGet + "X-Pad: " + std::string(60000, 'p')), State::need_more);
    EXPECT_EQ(ends_late.feed(std::string(8000, 'p') + "\r\n\r\n"), State::refused);
    EXPECT_EQ(ends_late.refusal_status(), 431);

    RequestReader never_ends;
    ASSERT_EQ(never_ends.feed(kGet + "X-Pad: " + std::string(60000, 'p')), State::need_more);
    EXPECT_EQ(never_ends.feed(std::string(8000, 'p')), State::refused);

    // A head of exactly the limit, its terminator included, is read.
    std::string head = kGet + "X-Pad: ";
    std::string exact = head + std::string(kHeadLimit - head.size() - 4, 'p') + "\r\n\r\n";
    ASSERT_EQ(exact.size(), kHeadLimit);
    RequestReader at_limit;
    EXPECT_EQ(read_all(at_limit, exact, kReadSize, false), State::done);
    RequestReader one_over;
    EXPECT_EQ(read_all(one_over, "X" + exact, kReadSize, false), State::refused);
}

TEST(ReaderFields, ConditionLinesMakeOneList) {
    RequestReader reader;
    ASSERT_EQ(read_all(reader,
                       kGet + "If-Match: \"a\"\r\nif-match: \"b\", \"c\"\r\n"
                              "If-None-Match: W/\"d\"\r\n\r\n",
                       kReadSize, false),
              State::done);
    auto r = reader.take();
    EXPECT_EQ(r.if_match, "\"a\", \"b\", \"c\"");
    EXPECT_EQ(r.if_none_match, "W/\"d\"");
}

TEST(EntityTags, ListsStrongAndWeak) {
    struct Case {
        const char* value;
        bool strong;
        bool any;
        std::vector<std::string> tags;
    };
    for (const auto& c : std::initializer_list<Case>{
             {"*", true, true, {}},
             {" * ", false, true, {}},
             {"\"a\"", true, false, {"a"}},
             {"\"stale\", \"cur\"", true, false, {"stale", "cur"}},
             {"W/\"w\", \"s\"", true, false, {"s"}},
             {"W/\"w\", \"s\"", false, false, {"w", "s"}},
             {"\"a,b\", c ,, \"d\"", true, false, {"a,b", "c", "d"}},
             {"bare", true, false, {"bare"}},
             {"\"open", true, false, {"\"open"}},
             {"", true, false, {}},
             {"\"\"", true, false, {""}},
         }) {
        auto set = entity_tags(c.value, c.strong);
        EXPECT_EQ(set.any, c.any) << c.value;
        EXPECT_EQ(set.tags, c.tags) << c.value;
    }
}

TEST(Target, SegmentsAndQuery) {
    auto [path, query] = split_query("/v1/projects/a%20b/list?path=x%2Fy");
    EXPECT_EQ(path_segments(path), (std::vector<std::string>{"v1", "projects", "a b", "list"}));
    EXPECT_EQ(query_param(query, "path"), "x/y");

    EXPECT_EQ(path_segments("/v1/health/"), (std::vector<std::string>{"v1", "health", ""}));
    EXPECT_EQ(path_segments("//v1/health"), (std::vector<std::string>{"v1", "health"}));
    EXPECT_EQ(path_segments(""), (std::vector<std::string>{""}));
    EXPECT_FALSE(split_query("/a").second);

    EXPECT_FALSE(query_param(std::string_view("path"), "path"));
    EXPECT_EQ(query_param(std::string_view("path=a&path=b"), "path"), "a");
    EXPECT_EQ(query_param(std::string_view("x=1&p%61th=c"), "path"), "c");
    EXPECT_EQ(query_param(std::string_view("path="), "path"), "");
    EXPECT_FALSE(query_param(std::nullopt, "path"));
}

TEST(Target, PercentDecoding) {
    EXPECT_EQ(percent_decode_text("%41"), "A");
    EXPECT_EQ(percent_decode_text("a%4"), "a%4");
    EXPECT_EQ(percent_decode_text("%zz"), "%zz");
    EXPECT_EQ(percent_decode_text("%画"), "%画");
    EXPECT_EQ(percent_decode_text("a+b"), "a+b");
    EXPECT_EQ(percent_decode_text("%e7%94%bb"), "画");
    EXPECT_EQ(percent_decode_text("%ff"), "\xEF\xBF\xBD");
}

TEST(Response, HeadAndReasonTexts) {
    ServiceResponse r{202, kJsonType, {}, "{\"accepted\":true}"};
    EXPECT_EQ(response_bytes(r),
              "HTTP/1.1 202 OK\r\nContent-Type: application/json; charset=utf-8\r\n"
              "Content-Length: 17\r\nConnection: close\r\nCache-Control: no-store\r\n\r\n"
              "{\"accepted\":true}");
    ServiceResponse partial{
        206, "video/mp4", {{"Content-Range", "bytes 0-1/10"}, {"Accept-Ranges", "bytes"}}, "ab"};
    EXPECT_EQ(response_bytes(partial),
              "HTTP/1.1 206 Partial Content\r\nContent-Type: video/mp4\r\nContent-Length: 2\r\n"
              "Connection: close\r\nCache-Control: no-store\r\nContent-Range: bytes 0-1/10\r\n"
              "Accept-Ranges: bytes\r\n\r\nab");
    EXPECT_EQ(response_bytes({204, kTextType, {}, ""}),
              "HTTP/1.1 204 No Content\r\nContent-Type: text/plain; charset=utf-8\r\n"
              "Content-Length: 0\r\nConnection: close\r\nCache-Control: no-store\r\n\r\n");
    // Every status the service sends carries its reason text; 202 keeps "OK", as the phone's
    // clients have always read it.
    for (auto [status, reason] : {std::pair<std::uint16_t, const char*>{200, "OK"},
                                  {202, "OK"},
                                  {204, "No Content"},
                                  {206, "Partial Content"},
                                  {400, "Bad Request"},
                                  {404, "Not Found"},
                                  {411, "Length Required"},
                                  {412, "Precondition Failed"},
                                  {413, "Payload Too Large"},
                                  {431, "Request Header Fields Too Large"},
                                  {500, "Internal Server Error"}})
        EXPECT_EQ(reason_text(status), reason) << status;
    auto e = json_error(404, "project not found");
    EXPECT_EQ(e.content_type, "application/json; charset=utf-8");
    EXPECT_EQ(e.body, "{\"error\":\"project not found\"}");
}

} // namespace
