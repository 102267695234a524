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
        ReaderCase{"plus sign", kGet + "Content-Length: +5\r\n\r\nabcde", false, State::done,
                   "abcde"},
        ReaderCase{"5x is 0", kGet + "Content-Length: 5x\r\n\r\nabc", false, State::done, ""},
        ReaderCase{"-5 is 0", kGet + "Content-Length: -5\r\n\r\nabc", false, State::done, ""},
        ReaderCase{"empty is 0", kGet + "Content-Length:\r\n\r\nabc", false, State::done, ""},
        ReaderCase{"overflow is 0", kGet + "Content-Length: 99999999999999999999\r\n\r\nabc", false,
                   State::done, ""},
        ReaderCase{"later header wins", kGet + "Content-Length: 1\r\ncontent-length: 2\r\n\r\nabc",
                   false, State::done, "ab"},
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
                   State::refused},
        ReaderCase{"any transfer coding",
                   kGet + "content-length: 4\r\nTRANSFER-ENCODING: gzip\r\n\r\nabcd", false,
                   State::refused},
        ReaderCase{"body too large", kGet + "Content-Length: 67108865\r\n\r\n", false,
                   State::rejected},
        ReaderCase{"head too large", kGet + std::string(70000, 'x'), false, State::rejected},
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

TEST(ReaderLimits, HeadEndingPastTheLimitInItsLastReadIsAccepted) {
    RequestReader reader;
    ASSERT_EQ(reader.feed(kGet + "X-Pad: " + std::string(60000, 'p')), State::need_more);
    // This read takes the buffer past 65536 bytes, but the head ends inside it.
    EXPECT_EQ(reader.feed(std::string(8000, 'p') + "\r\n\r\n"), State::done);

    RequestReader over;
    ASSERT_EQ(over.feed(kGet + "X-Pad: " + std::string(60000, 'p')), State::need_more);
    EXPECT_EQ(over.feed(std::string(8000, 'p')), State::rejected);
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
    for (auto [status, reason] : {std::pair<std::uint16_t, const char*>{400, "Bad Request"},
                                  {404, "Not Found"},
                                  {413, "Payload Too Large"},
                                  {500, "Internal Server Error"},
                                  {200, "OK"}})
        EXPECT_EQ(reason_text(status), reason);
    auto e = json_error(404, "project not found");
    EXPECT_EQ(e.content_type, "application/json; charset=utf-8");
    EXPECT_EQ(e.body, "{\"error\":\"project not found\"}");
}

} // namespace
