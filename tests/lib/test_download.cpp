#include "lib/download.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <limits>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "../fakes/http_fake.h"
#include "lib/command_table.h"
#include "lib/tls_provider.h"

namespace fs = std::filesystem;
using kelbo::CommandAnswer;
using kelbo::download_url;
using kelbo::fakes::FakeConnection;
using kelbo::fakes::FakeHttpServer;
using kelbo::fakes::FakeRequest;
using kelbo::fakes::http_response;
using Json = nlohmann::json;

namespace {

// A loopback port bound to a socket that never listens.
struct ClosedPort {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    unsigned short port = 0;
    ClosedPort() {
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof at;
        if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &len) == 0)
            port = ntohs(at.sin_port);
    }
    ~ClosedPort() {
        if (fd >= 0)
            ::close(fd);
    }
    ClosedPort(const ClosedPort&) = delete;
    ClosedPort& operator=(const ClosedPort&) = delete;
};

// The page's call of download_url, through its row of the command table.
CommandAnswer download_command(Json args) {
    for (const auto& row : kelbo::command_rows()) {
        if (row.name != "download_url")
            continue;
        kelbo::ShellApp app;
        return row.body(app, kelbo::Invocation{"download_url", std::move(args), false});
    }
    ADD_FAILURE() << "no download_url row";
    return CommandAnswer::error("no row");
}

// The answer to a download with an accepted limit. A limit of a few seconds can run out on a
// busy machine before even a loopback exchange is done, so only such a run-out is tried again.
CommandAnswer download_within(const Json& args) {
    CommandAnswer a = download_command(args);
    for (int tries = 1; tries < 5 && a.kind == CommandAnswer::Kind::error &&
                        a.data.find("timed out") != std::string::npos;
         ++tries)
        a = download_command(args);
    return a;
}

class DownloadTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        std::string pattern = (fs::temp_directory_path() / "kelbo-dl-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        trusted_ = kelbo::fakes::make_test_authority(dir_, "trusted");
        untrusted_ = kelbo::fakes::make_test_authority(dir_, "untrusted");
    }
    static void TearDownTestSuite() { fs::remove_all(dir_); }
    // The settings a download reads from the environment; put back after each test.
    static constexpr const char* kEnv[] = {
        "http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",  "all_proxy",
        "ALL_PROXY",  "no_proxy",   "NO_PROXY",    "SSL_CERT_DIR", "SSL_CERT_FILE"};
    void SetUp() override {
        for (auto name : kEnv) {
            if (const char* v = std::getenv(name))
                saved_.emplace_back(name, v);
            ::unsetenv(name);
        }
        ::setenv("SSL_CERT_FILE", trusted_->ca_file.c_str(), 1);
    }
    void TearDown() override {
        for (auto name : kEnv)
            ::unsetenv(name);
        for (auto& [name, value] : saved_)
            ::setenv(name.c_str(), value.c_str(), 1);
    }
    std::vector<std::pair<std::string, std::string>> saved_;

    // Serves "/r/<n>" as a 302 to "/r/<n-1>" and "/r/0" as the final page.
    static std::string chain(const FakeRequest& req) {
        if (req.target.starts_with("/r/")) {
            int n = std::stoi(req.target.substr(3));
            if (n == 0)
                return http_response("200 OK", "end of chain");
            return http_response("302 Found", "ignored",
                                 "Location: /r/" + std::to_string(n - 1) + "\r\n");
        }
        return http_response("404 Not Found");
    }

    static inline fs::path dir_;
    static inline std::optional<kelbo::fakes::TestAuthority> trusted_, untrusted_;
};

TEST_F(DownloadTest, OnlyHttpAndHttpsAddressesAreTried) {
    for (std::string url : {"HTTP://127.0.0.1/", "Https://127.0.0.1/", " http://127.0.0.1/",
                            "ftp://127.0.0.1/x", "file:///etc/passwd", "", "http:/x"}) {
        auto r = download_url(url);
        ASSERT_FALSE(r) << url;
        EXPECT_EQ(r.error(), "仅允许 http(s) 链接") << url;
    }
    auto bare = download_url("http://");
    ASSERT_FALSE(bare);
    EXPECT_TRUE(bare.error().starts_with("下载失败：")) << bare.error();
}

TEST_F(DownloadTest, AnswersTheRawBodyOverVerifiedTls) {
    const std::string binary("\x1f\x8b\x08\0 raw\xff bytes", 15);
    FakeHttpServer server(
        [&](const FakeRequest& req) {
            if (req.target == "/empty")
                return std::string("HTTP/1.1 204 No Content\r\n\r\n");
            return http_response("200 OK", binary, "Content-Encoding: gzip\r\n");
        },
        *trusted_);
    auto r = download_url(server.url("/file.bin?x=1"));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, binary); // not decoded, though marked gzip
    auto empty = download_url(server.url("/empty"));
    ASSERT_TRUE(empty) << empty.error();
    EXPECT_EQ(*empty, "");

    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].method, "GET");
    EXPECT_EQ(reqs[0].target, "/file.bin?x=1");
    EXPECT_EQ(reqs[0].headers["user-agent"], "Mozilla/5.0 (Windows NT 10.0; Win64; x64) Kelbo");
    EXPECT_EQ(reqs[0].headers["accept"], "*/*");
    EXPECT_FALSE(reqs[0].headers.contains("accept-encoding"));
    EXPECT_FALSE(reqs[0].headers.contains("referer"));
    EXPECT_FALSE(reqs[0].headers.contains("cookie"));
}

TEST_F(DownloadTest, StatusesOutsideTwoHundredsAreErrors) {
    // "/<code>" is answered with that code and a reason phrase of the server's own.
    FakeHttpServer server([](const FakeRequest& req) {
        return http_response(req.target.substr(1) + " Server Phrase", "error page body");
    });
    struct Case {
        const char* code;
        const char* message;
    } cases[] = {
        {"404", "下载失败（HTTP 404 Not Found）"},
        {"500", "下载失败（HTTP 500 Internal Server Error）"},
        {"599", "下载失败（HTTP 599 <unknown status code>）"},
        {"425", "下载失败（HTTP 425 Too Early）"},
        {"304", "下载失败（HTTP 304 Not Modified）"},
        {"302", "下载失败（HTTP 302 Found）"}, // no Location: nothing to follow
    };
    for (const auto& c : cases) {
        auto r = download_url(server.url(std::string("/") + c.code));
        ASSERT_FALSE(r) << c.code;
        EXPECT_EQ(r.error(), c.message);
    }
}

TEST_F(DownloadTest, FollowsUpToTenRedirectsWithReferers) {
    FakeHttpServer server(chain, *trusted_);
    auto ten = download_url(server.url("/r/10"));
    ASSERT_TRUE(ten) << ten.error();
    EXPECT_EQ(*ten, "end of chain");
    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 11u);
    EXPECT_FALSE(reqs[0].headers.contains("referer"));
    for (std::size_t i = 1; i < reqs.size(); ++i)
        EXPECT_EQ(reqs[i].headers["referer"], server.url("/r/" + std::to_string(11 - i)));

    auto eleven = download_url(server.url("/r/11"));
    ASSERT_FALSE(eleven);
    EXPECT_TRUE(eleven.error().starts_with("下载失败：")) << eleven.error();
}

TEST_F(DownloadTest, RedirectsLeaveHttpsWithoutRefererAndNeverLeaveHttp) {
    FakeHttpServer plain([](const FakeRequest&) { return http_response("200 OK", "plain"); });
    FakeHttpServer secure(
        [&](const FakeRequest& req) {
            std::string to = req.target == "/to-ftp" ? "ftp://127.0.0.1/x" : plain.url("/p");
            return http_response("301 Moved Permanently", "", "Location: " + to + "\r\n");
        },
        *trusted_);
    auto down = download_url(secure.url("/down#frag"));
    ASSERT_TRUE(down) << down.error();
    EXPECT_EQ(*down, "plain");
    ASSERT_EQ(plain.requests().size(), 1u);
    EXPECT_FALSE(plain.requests()[0].headers.contains("referer"));

    auto ftp = download_url(secure.url("/to-ftp"));
    ASSERT_FALSE(ftp);
    EXPECT_TRUE(ftp.error().starts_with("下载失败：")) << ftp.error();
}

TEST_F(DownloadTest, RefusesACertificateFromAnUnknownAuthority) {
    FakeHttpServer server([](const FakeRequest&) { return http_response("200 OK", "secret"); },
                          *untrusted_);
    auto r = download_url(server.url("/"));
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("下载失败：")) << r.error();
    EXPECT_TRUE(server.requests().empty());

    // The same server is fine once its authority is the trusted one.
    ::setenv("SSL_CERT_FILE", untrusted_->ca_file.c_str(), 1);
    EXPECT_EQ(download_url(server.url("/")).value_or("failed"), "secret");
}

TEST_F(DownloadTest, ConnectionAndBodyFailuresAreToldApart) {
    // A port held by a socket that does not listen: every connection to it is refused, and no
    // other process can take it over while the test runs.
    ClosedPort closed;
    ASSERT_NE(closed.port, 0);
    auto refused = download_url("http://127.0.0.1:" + std::to_string(closed.port) + "/");
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("下载失败：")) << refused.error();

    FakeHttpServer short_body([](const FakeRequest&) {
        return std::string("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly ten b");
    });
    auto cut = download_url(short_body.url("/"));
    ASSERT_FALSE(cut);
    EXPECT_TRUE(cut.error().starts_with("读取内容失败：")) << cut.error();
}

TEST_F(DownloadTest, ProxyComesFromTheEnvironment) {
    FakeHttpServer proxy([](const FakeRequest& req) {
        return http_response("200 OK", "via proxy for " + req.target);
    });
    FakeHttpServer direct([](const FakeRequest&) { return http_response("200 OK", "direct"); });
    ::setenv("HTTP_PROXY", proxy.url("").c_str(), 1);
    EXPECT_EQ(download_url("http://kelbo.invalid/a").value_or("failed"),
              "via proxy for http://kelbo.invalid/a");

    ::setenv("NO_PROXY", "127.0.0.1", 1);
    EXPECT_EQ(download_url(direct.url("/")).value_or("failed"), "direct");
    EXPECT_EQ(proxy.requests().size(), 1u);
}

TEST_F(DownloadTest, RefusedAndRedirectAnswersDoNotWaitForTheirBody) {
    // "/<code>-cut" announces a body of ten bytes and closes without it; "/<code>-stall"
    // announces it and then sends nothing while the client stays connected.
    FakeHttpServer server([](const FakeRequest& req, FakeConnection& conn) {
        if (req.target == "/ok")
            return conn.send(http_response("200 OK", "target body"));
        std::string head = req.target.starts_with("/404")
                               ? "HTTP/1.1 404 Not Found\r\n"
                               : "HTTP/1.1 302 Found\r\nLocation: /ok\r\n";
        conn.send(head + "Content-Length: 10\r\n\r\n");
        if (req.target.ends_with("-stall"))
            conn.hold();
    });
    // Only bounds a wrong wait for the body, which would then end in a read error.
    constexpr std::chrono::seconds kBound{60};
    for (const char* target : {"/404-cut", "/404-stall"}) {
        auto r = download_url(server.url(target), kBound);
        ASSERT_FALSE(r) << target;
        EXPECT_EQ(r.error(), "下载失败（HTTP 404 Not Found）") << target;
    }
    for (const char* target : {"/302-cut", "/302-stall"}) {
        auto r = download_url(server.url(target), kBound);
        ASSERT_TRUE(r) << target << ": " << r.error();
        EXPECT_EQ(*r, "target body") << target;
        EXPECT_EQ(server.requests().back().target, "/ok") << target;
    }
}

TEST_F(DownloadTest, RefusedSchemesNeverReachTheTlsSetUp) {
    const auto before = kelbo::tls_provider_requests();
    for (const char* url : {"ftp://127.0.0.1/x", "HTTP://127.0.0.1/"}) {
        CommandAnswer a = download_command({{"url", url}});
        EXPECT_EQ(a.kind, CommandAnswer::Kind::error) << url;
        EXPECT_EQ(a.data, "仅允许 http(s) 链接") << url;
    }
    EXPECT_EQ(kelbo::tls_provider_requests(), before);

    // An accepted address sets it up once per call.
    FakeHttpServer server([](const FakeRequest&) { return http_response("200 OK", "ok"); },
                          *trusted_);
    CommandAnswer a = download_command({{"url", server.url("/")}});
    EXPECT_EQ(a.kind, CommandAnswer::Kind::bytes) << a.data;
    EXPECT_EQ(a.data, "ok");
    EXPECT_EQ(kelbo::tls_provider_requests(), before + 1);
}

TEST_F(DownloadTest, TimeoutSecsIsOptionalAndBetweenOneAndEighteenHundred) {
    FakeHttpServer server([](const FakeRequest&) { return http_response("200 OK", "ok"); });
    const Json url = server.url("/");
    for (Json limit : {Json(), Json(1), Json(1800), Json(600), Json(2.5), Json(1800.0)}) {
        Json args = {{"url", url}};
        if (!limit.is_null())
            args["timeoutSecs"] = limit;
        CommandAnswer a = download_within(args);
        EXPECT_EQ(a.kind, CommandAnswer::Kind::bytes) << limit << ": " << a.data;
        EXPECT_EQ(a.data, "ok") << limit;
    }
    CommandAnswer explicit_null = download_command({{"url", url}, {"timeoutSecs", nullptr}});
    EXPECT_EQ(explicit_null.data, "ok");
    const std::size_t served = server.requests().size();

    const std::string range = ", expected a number of seconds from 1 to 1800";
    struct Case {
        Json value;
        std::string cause;
    } refused[] = {
        {0, "invalid value: integer `0`" + range},
        {-1, "invalid value: integer `-1`" + range},
        {1801, "invalid value: integer `1801`" + range},
        {0.5, "invalid value: floating point `0.5`" + range},
        {1800.5, "invalid value: floating point `1800.5`" + range},
        {std::numeric_limits<double>::infinity(), "invalid value: floating point `inf`" + range},
        {std::nan(""), "invalid value: floating point `NaN`" + range},
        {"600", "invalid type: string \"600\", expected f64"},
        {true, "invalid type: boolean `true`, expected f64"},
        {Json::array(), "invalid type: sequence, expected f64"},
    };
    for (const auto& c : refused) {
        CommandAnswer a = download_command({{"url", url}, {"timeoutSecs", c.value}});
        EXPECT_EQ(a.kind, CommandAnswer::Kind::error) << c.value;
        EXPECT_EQ(a.data, "invalid args `timeoutSecs` for command `download_url`: " + c.cause);
    }
    EXPECT_EQ(server.requests().size(), served); // nothing was fetched for a refused limit
}

TEST_F(DownloadTest, AShortLimitEndsAStalledExchange) {
    // "/body" sends its head and part of the body; "/head" sends nothing at all. The head must
    // arrive within the limit for the failure to be a read error, hence the larger limit there.
    FakeHttpServer server([](const FakeRequest& req, FakeConnection& conn) {
        if (req.target == "/body")
            conn.send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nfirst part");
        conn.hold();
    });
    CommandAnswer body = download_command({{"url", server.url("/body")}, {"timeoutSecs", 10}});
    EXPECT_EQ(body.kind, CommandAnswer::Kind::error);
    EXPECT_TRUE(body.data.starts_with("读取内容失败：")) << body.data;

    CommandAnswer head = download_command({{"url", server.url("/head")}, {"timeoutSecs", 1.5}});
    EXPECT_EQ(head.kind, CommandAnswer::Kind::error);
    EXPECT_TRUE(head.data.starts_with("下载失败：")) << head.data;
}

} // namespace
