#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "datatunnel/forward_request.h"
#include "datatunnel/outgoing_queue.h"
#include "local_service.h"

namespace kelbo::datatunnel {
namespace {

namespace asio = boost::asio;
using nlohmann::json;
using tunnel_test::frame_of;
using tunnel_test::http_answer;
using tunnel_test::LocalService;
using tunnel_test::port_of;

// Runs one request task to its end and answers everything it queued.
std::vector<WsMessage> forward(json dreq, PortSource port, ForwardLimits limits = {}) {
    asio::io_context io;
    QueueReceiver queue;
    asio::co_spawn(io, forward_request(std::move(dreq), std::move(port), queue.sender(), limits),
                   asio::detached);
    std::vector<WsMessage> out;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            while (auto m = co_await queue.next())
                out.push_back(std::move(*m));
        },
        asio::detached);
    io.run();
    return out;
}

// The answer is exactly one "dres" text and one binary frame for the same id.
void expect_answer(const std::vector<WsMessage>& got, const std::string& dres,
                   const std::string& frame) {
    ASSERT_EQ(got.size(), 2u);
    EXPECT_FALSE(got[0].binary);
    EXPECT_EQ(got[0].data, dres);
    EXPECT_TRUE(got[1].binary);
    EXPECT_EQ(got[1].data, frame);
}

std::string failure_dres(std::uint32_t id, const std::string& text) {
    std::string body = json{{"error", text}}.dump();
    return R"({"headers":{"content-type":"application/json; charset=utf-8"},"id":)" +
           std::to_string(id) + R"(,"size":)" + std::to_string(body.size()) +
           R"(,"status":503,"type":"dres"})";
}

// ---- what the service is sent -------------------------------------------------------------

struct RequestCase {
    const char* name;
    const char* dreq;
    const char* request; // bytes the service reads
    std::uint32_t id;
};

class RequestForms : public ::testing::TestWithParam<RequestCase> {};

TEST_P(RequestForms, ReplaysTheDreqAsOneHttpRequest) {
    LocalService service([](const std::string&) { return http_answer("200 OK", ""); });
    auto got = forward(json::parse(GetParam().dreq), port_of(service));
    ASSERT_EQ(service.requests().size(), 1u);
    EXPECT_EQ(service.requests()[0], GetParam().request);
    expect_answer(got,
                  R"({"headers":{},"id":)" + std::to_string(GetParam().id) +
                      R"(,"size":0,"status":200,"type":"dres"})",
                  frame_of(GetParam().id, ""));
}

// The service's key is the tunnel's own, added to every request; the phone cannot name one.
TEST(RequestForms, TheServiceKeyIsAddedByTheTunnelAlone) {
    LocalService service([](const std::string&) { return http_answer("200 OK", ""); });
    PortSource keyed = [p = service.port()] {
        return std::optional<ServiceAddress>({p, "k3y"});
    };
    forward(json::parse(R"({"type":"dreq","headers":{"authorization":"Bearer phone"}})"), keyed);
    ASSERT_EQ(service.requests().size(), 1u);
    EXPECT_EQ(service.requests()[0], "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                                     "Content-Length: 0\r\nAuthorization: Bearer k3y\r\n\r\n");
}

constexpr const char* kPlainGet =
    "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, RequestForms,
    ::testing::Values(
        RequestCase{"OnlyType", R"({"type":"dreq"})", kPlainGet, 0},
        RequestCase{"IdKeptModulo32Bits", R"({"type":"dreq","id":4294967297})", kPlainGet, 1},
        RequestCase{"NegativeId", R"({"type":"dreq","id":-1})", kPlainGet, 0},
        RequestCase{"FractionId", R"({"type":"dreq","id":1.5})", kPlainGet, 0},
        RequestCase{"ExponentId", R"({"type":"dreq","id":1e2})", kPlainGet, 0},
        RequestCase{"TextId", R"({"type":"dreq","id":"7"})", kPlainGet, 0},
        RequestCase{"LowerCaseMethod",
                    R"({"type":"dreq","id":3,"method":"get","path":"/v1/x?a=1"})",
                    "get /v1/x?a=1 HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                    "Content-Length: 0\r\n\r\n",
                    3},
        RequestCase{
            "EmptyMethod", R"({"type":"dreq","method":""})",
            " / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Length: 0\r\n\r\n", 0},
        RequestCase{"MistypedFieldsUseDefaults",
                    R"({"type":"dreq","method":5,"path":null,"headers":[],"body":7})", kPlainGet,
                    0},
        RequestCase{
            "RangeIsPassedOn", R"({"type":"dreq","headers":{"range":"bytes=0-1","x":"y"}})",
            "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Length: 0\r\n"
            "Range: bytes=0-1\r\n\r\n",
            0},
        RequestCase{"CapitalRangeIgnored", R"({"type":"dreq","headers":{"Range":"bytes=0-1"}})",
                    kPlainGet, 0},
        RequestCase{"RangeNotText", R"({"type":"dreq","headers":{"range":5}})", kPlainGet, 0},
        RequestCase{
            "WriteConditionsArePassedOn",
            R"({"type":"dreq","headers":{"if-match":"\"3-1-ab\"","if-none-match":"*"}})",
            "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Length: 0\r\n"
            "If-Match: \"3-1-ab\"\r\nIf-None-Match: *\r\n\r\n",
            0},
        // A value that could end its line and start another header never reaches the service.
        RequestCase{"ConditionThatBreaksTheLineDropped",
                    R"({"type":"dreq","headers":{"if-match":"\"x\"\r\nContent-Length: 9"}})",
                    kPlainGet, 0},
        RequestCase{
            "BodyDecoded", R"({"type":"dreq","method":"PUT","body":"aGVsbG8="})",
            "PUT / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Length: 5\r\n"
            "\r\nhello",
            0},
        RequestCase{
            "BodyWithoutPadding", R"({"type":"dreq","method":"PUT","body":"aGVsbG8"})",
            "PUT / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Length: 0\r\n"
            "\r\n",
            0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Base64Strict, AcceptsOnlyCanonicalPaddedText) {
    EXPECT_EQ(decode_base64_strict(""), "");
    EXPECT_EQ(decode_base64_strict("aGVsbG8="), "hello");
    EXPECT_EQ(decode_base64_strict("aGVsbA=="), "hell");
    EXPECT_EQ(decode_base64_strict("aGVs"), "hel");
    EXPECT_EQ(decode_base64_strict("+/8="), std::string("\xfb\xff"));
    for (const char* bad :
         {"aGVsbG8", "aGVsbG9=", "aGVsbB==", "aGVs=G8=", "a===", "aGV-", "aGVsbG8=\n", "aGVs bG8="})
        EXPECT_FALSE(decode_base64_strict(bad).has_value()) << bad;
}

// ---- how the service's answer comes back ---------------------------------------------------

struct AnswerCase {
    const char* name;
    std::string raw; // what the service sends before closing
    std::string dres;
    std::string body;
};

class AnswerForms : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(AnswerForms, ComesBackAsDresAndOneFrame) {
    LocalService service([raw = GetParam().raw](const std::string&) { return raw; });
    auto got = forward(json{{"type", "dreq"}, {"id", 9}}, port_of(service));
    expect_answer(got, GetParam().dres, frame_of(9, GetParam().body));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AnswerForms,
    ::testing::Values(
        AnswerCase{
            "PartialContent",
            "HTTP/1.1 206 Partial Content\r\nContent-Type: video/mp4\r\nContent-Range: bytes "
            "0-1/10\r\nContent-Length: 2\r\n\r\nab",
            R"({"headers":{"content-range":"bytes 0-1/10","content-type":"video/mp4"},)"
            R"("id":9,"size":2,"status":206,"type":"dres"})",
            "ab"},
        AnswerCase{"ServiceErrorPassedThrough",
                   http_answer("404 Not Found", R"({"error":"not found"})",
                               "Content-Type: application/json; charset=utf-8\r\n"),
                   R"({"headers":{"content-type":"application/json; charset=utf-8"},"id":9,)"
                   R"("size":21,"status":404,"type":"dres"})",
                   R"({"error":"not found"})"},
        AnswerCase{
            "HeaderNamesAnyCaseLaterWins",
            "HTTP/1.1 200 OK\r\n  content-TYPE  :  text/a  \r\nContent-Type: text/b\r\n"
            "X-Other: 1\r\nno colon\r\n\r\n",
            R"({"headers":{"content-type":"text/b"},"id":9,"size":0,"status":200,"type":"dres"})",
            ""},
        AnswerCase{
            "VersionTagPassedOn",
            "HTTP/1.1 412 Precondition Failed\r\nETag: \"3-1-ab\"\r\nX-Other: 1\r\n\r\n",
            R"({"headers":{"etag":"\"3-1-ab\""},"id":9,"size":0,"status":412,"type":"dres"})", ""},
        AnswerCase{"StatusLineWithoutCode", "HTTP/1.1\r\n\r\n",
                   R"({"headers":{},"id":9,"size":0,"status":200,"type":"dres"})", ""},
        AnswerCase{"StatusNotANumber", "HTTP/1.1 abc\r\n\r\n",
                   R"({"headers":{},"id":9,"size":0,"status":200,"type":"dres"})", ""},
        AnswerCase{"StatusWithPlus", "HTTP/1.1 +204\r\n\r\n",
                   R"({"headers":{},"id":9,"size":0,"status":204,"type":"dres"})", ""},
        AnswerCase{"StatusOutOfRange", "HTTP/1.1 70000\r\n\r\n",
                   R"({"headers":{},"id":9,"size":0,"status":200,"type":"dres"})", ""},
        AnswerCase{"StatusNegative", "HTTP/1.1 -1\r\n\r\n",
                   R"({"headers":{},"id":9,"size":0,"status":200,"type":"dres"})", ""},
        AnswerCase{"StatusAfterUnicodeSpace",
                   "HTTP/1.1\xE3\x80\x80"
                   "201\r\n\r\n",
                   R"({"headers":{},"id":9,"size":0,"status":201,"type":"dres"})", ""},
        AnswerCase{"BytesBeyondContentLength", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nxyz",
                   R"({"headers":{},"id":9,"size":3,"status":200,"type":"dres"})", "xyz"},
        AnswerCase{"ThreeBytes", "abc", failure_dres(9, "数据服务响应格式错误"),
                   R"({"error":"数据服务响应格式错误"})"},
        AnswerCase{"NoEmptyLine", "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n",
                   failure_dres(9, "数据服务响应格式错误"), R"({"error":"数据服务响应格式错误"})"},
        AnswerCase{"HeadNotUtf8", "HTTP/1.1 200 OK\r\nX: \xff\r\n\r\nbody",
                   failure_dres(9, "响应头编码错误"), R"({"error":"响应头编码错误"})"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AnswerForms, BinaryBodyTravelsUnchanged) {
    std::string body;
    for (int i = 0; i < 300000; ++i)
        body.push_back(static_cast<char>(i * 7));
    LocalService service([&](const std::string&) {
        return http_answer("200 OK", body, "Content-Type: application/octet-stream\r\n");
    });
    auto got = forward(json{{"type", "dreq"}, {"id", 0xA1B2C3D4u}}, port_of(service));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(json::parse(got[0].data)["size"], body.size());
    EXPECT_EQ(got[1].data, frame_of(0xA1B2C3D4u, body));
    EXPECT_EQ(got[1].data.substr(0, 4), "\xD4\xC3\xB2\xA1");
}

TEST(AnswerForms, TheBodyIsNeverCopiedOnItsWayToTheFrame) {
    // Answers may be tens of megabytes: the bytes read are the bytes framed, in place.
    std::string raw = "HTTP/1.1 206 Partial Content\r\nContent-Type: video/mp4\r\n\r\n" +
                      std::string(1 << 20, 'v');
    const char* read_at = raw.data();
    auto answer = parse_service_answer(std::move(raw));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body.data(), read_at);
    EXPECT_EQ(answer->status, 206);
    auto [text, frame] = tunnel_answer(7, std::move(*answer));
    EXPECT_EQ(frame.data.data(), read_at);
    EXPECT_EQ(frame.data.size(), 4u + (1 << 20));
    EXPECT_EQ(frame.data.substr(0, 5), std::string("\x07\0\0\0v", 5));
    EXPECT_EQ(json::parse(text.data)["size"], 1 << 20);
}

// ---- failures ------------------------------------------------------------------------------

TEST(ForwardFailures, StoppedServiceIsAnswered503) {
    auto got = forward(json{{"type", "dreq"}, {"id", 4}}, [] { return std::nullopt; });
    const std::string body = R"({"error":"数据服务未启动"})";
    expect_answer(got, failure_dres(4, "数据服务未启动"), frame_of(4, body));
    EXPECT_EQ(json::parse(got[0].data)["size"], body.size()); // bytes, not characters
}

TEST(ForwardFailures, RefusedConnectionNamesTheSystemError) {
    // Bound but not listening: the port stays ours and every connection to it is refused.
    asio::io_context io;
    asio::ip::tcp::socket holder(io, asio::ip::tcp::v4());
    holder.bind({asio::ip::make_address("127.0.0.1"), 0});
    const std::uint16_t port = holder.local_endpoint().port();
    auto got = forward(json{{"type", "dreq"}}, [port] { return std::optional<ServiceAddress>({port, {}}); });
    ASSERT_EQ(got.size(), 2u);
    const std::string text = "数据服务连接失败：Connection refused (os error 111)";
    EXPECT_EQ(got[0].data, failure_dres(0, text));
    EXPECT_EQ(got[1].data, frame_of(0, json{{"error", text}}.dump()));
}

TEST(ForwardFailures, AnswerNotCompleteInTimeIsATimeout) {
    LocalService service([](const std::string&) { return std::nullopt; }); // never answers
    ForwardLimits limits;
    limits.read = std::chrono::milliseconds(300);
    auto got = forward(json{{"type", "dreq"}, {"id", 2}}, port_of(service), limits);
    expect_answer(got, failure_dres(2, "读取数据服务响应超时"),
                  frame_of(2, R"({"error":"读取数据服务响应超时"})"));
}

TEST(ForwardFailures, ClosedQueueDropsTheAnswerQuietly) {
    LocalService service([](const std::string&) { return http_answer("200 OK", "x"); });
    asio::io_context io;
    QueueReceiver queue;
    QueueSender sender = queue.sender();
    queue.close();
    asio::co_spawn(io, forward_request(json{{"type", "dreq"}}, port_of(service), sender, {}),
                   asio::detached);
    io.run();
    EXPECT_EQ(service.requests().size(), 1u);
}

} // namespace
} // namespace kelbo::datatunnel
