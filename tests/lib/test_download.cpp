#include "lib/download.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

#include "../fakes/http_fake.h"

namespace fs = std::filesystem;
using kelbo::download_url;
using kelbo::fakes::FakeHttpServer;
using kelbo::fakes::FakeRequest;
using kelbo::fakes::http_response;

namespace {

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
    unsigned short closed_port;
    {
        FakeHttpServer gone([](const FakeRequest&) { return std::string(); });
        closed_port = gone.port();
    }
    auto refused = download_url("http://127.0.0.1:" + std::to_string(closed_port) + "/");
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

} // namespace
