#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include <gtest/gtest.h>

#include "lib/media_server.h"

using namespace kelbo;
namespace fs = std::filesystem;

namespace {

// One request over a fresh connection; answers the whole response as text.
std::string http_exchange(unsigned short port, const std::string& request) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return {};
    }
    ::send(fd, request.data(), request.size(), 0);
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) out.append(buf, static_cast<size_t>(n));
    ::close(fd);
    return out;
}

std::string encode(const std::string& path) {
    std::string out;
    static const char* hex = "0123456789ABCDEF";
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '.' || c == '-' || c == '_') out += static_cast<char>(c);
        else out += {'%', hex[c >> 4], hex[c & 15]};
    }
    return out;
}

} // namespace

TEST(MediaServer, AnswersOnlyUnderItsSecretWithRanges) {
    fs::path dir = fs::temp_directory_path() / ("kelbo-media-srv-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    fs::path file = dir / "clip 1.mp4";
    std::string bytes;
    for (int i = 0; i < 1000; ++i) bytes += static_cast<char>(i % 251);
    std::ofstream(file, std::ios::binary) << bytes;

    MediaServer server;
    ASSERT_TRUE(server.start());
    std::smatch m;
    std::string base = server.base_url();
    ASSERT_TRUE(std::regex_match(base, m, std::regex(R"(http://127\.0\.0\.1:(\d+)(/[0-9a-f]{32}/))")));
    auto port = static_cast<unsigned short>(std::stoi(m[1]));
    std::string prefix = m[2];
    std::string target = prefix + encode(file.string());

    struct Case {
        std::string request;
        const char* status_line;
        std::string must_contain;
    } cases[] = {
        {"GET " + target + " HTTP/1.1\r\nRange: bytes=10-19\r\nConnection: close\r\n\r\n",
         "HTTP/1.1 206 Partial Content", "Content-Range: bytes 10-19/1000\r\n"},
        {"GET " + target + " HTTP/1.1\r\nConnection: close\r\n\r\n", "HTTP/1.1 200 OK", "Content-Length: 1000\r\n"},
        {"HEAD " + target + " HTTP/1.1\r\nConnection: close\r\n\r\n", "HTTP/1.1 200 OK", "Accept-Ranges: bytes\r\n"},
        {"GET /" + std::string(32, '0') + "/" + encode(file.string()) + " HTTP/1.1\r\nConnection: close\r\n\r\n",
         "HTTP/1.1 404 Not Found", "not found"},
        {"POST " + target + " HTTP/1.1\r\nConnection: close\r\n\r\n", "HTTP/1.1 405 Method Not Allowed", ""},
        {"GET " + prefix + encode("/etc/../etc/hostname") + " HTTP/1.1\r\nConnection: close\r\n\r\n",
         "HTTP/1.1 403 Forbidden", ""},
    };
    for (auto& c : cases) {
        std::string answer = http_exchange(port, c.request);
        EXPECT_EQ(answer.substr(0, answer.find("\r\n")), c.status_line) << c.request;
        EXPECT_NE(answer.find(c.must_contain), std::string::npos) << c.request;
    }
    std::string ranged = http_exchange(port, cases[0].request);
    EXPECT_EQ(ranged.substr(ranged.find("\r\n\r\n") + 4), bytes.substr(10, 10));
    std::string head = http_exchange(port, cases[2].request);
    EXPECT_EQ(head.substr(head.find("\r\n\r\n") + 4), "") << "HEAD answers carry no body";
    std::string whole = http_exchange(port, cases[1].request);
    EXPECT_EQ(whole.substr(whole.find("\r\n\r\n") + 4), bytes);

    // A file larger than one piece arrives whole, and two requests on one connection both answer.
    fs::path big = dir / "big.bin";
    std::string big_bytes;
    for (int i = 0; i < 700 * 1024; ++i) big_bytes += static_cast<char>((i * 7) % 253);
    std::ofstream(big, std::ios::binary) << big_bytes;
    std::string big_target = prefix + encode(big.string());
    std::string two = http_exchange(port, "GET " + big_target + " HTTP/1.1\r\n\r\nGET " + big_target +
                                              " HTTP/1.1\r\nConnection: close\r\n\r\n");
    std::string first_head = "HTTP/1.1 200 OK";
    auto first_body = two.find("\r\n\r\n") + 4;
    ASSERT_EQ(two.substr(0, first_head.size()), first_head);
    EXPECT_EQ(two.substr(first_body, big_bytes.size()), big_bytes);
    std::string rest = two.substr(first_body + big_bytes.size());
    ASSERT_EQ(rest.substr(0, first_head.size()), first_head);
    EXPECT_EQ(rest.substr(rest.find("\r\n\r\n") + 4), big_bytes);
    fs::remove_all(dir);
}
