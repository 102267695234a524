// What a child of the shell holds: its standard descriptors and nothing of the shell's, whether
// it is started by the shell's own spawn path (which closes the rest) or by a library that closes
// nothing (the web view's launcher): every descriptor the shell opens is close-on-exec.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <set>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "datasrv/data_service.h"
#include "lib/download.h"
#include "lib/media_server.h"
#include "platform/process.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace kelbo;

namespace {

std::vector<int> descriptors_of(pid_t pid) {
    std::vector<int> out;
    std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d))
            if (e->d_name[0] != '.')
                out.push_back(std::stoi(e->d_name));
        ::closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::string target_of(pid_t pid, int fd) {
    std::error_code ec;
    return fs::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), ec)
        .string();
}

// Descriptors the test runner handed us (make's job server, say) are not the shell's: they are
// kept from the children like ours, so that only the shell's could show up there.
void keep_inherited_from_children() {
    for (int fd : descriptors_of(::getpid()))
        if (fd > 2)
            ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
}

// Waits until the child, `sleep` once the loader has done (which opens the libraries it maps,
// for a moment), waits in its sleep: its descriptors are then the program's own.
void wait_for_sleep(pid_t pid) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
        std::string number;
        in >> number;
        if (number == std::to_string(SYS_clock_nanosleep) ||
            number == std::to_string(SYS_nanosleep))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ADD_FAILURE() << "the child " << pid << " never went to sleep";
}

// A child started the way the web view's launcher starts its processes: nothing is closed, so it
// holds every descriptor of ours that lacks close-on-exec. Answers its descriptors.
std::vector<int> library_child_descriptors(std::vector<std::string>* targets = nullptr) {
    const char* program = "/bin/sleep";
    char arg0[] = "sleep", arg1[] = "30";
    char* argv[] = {arg0, arg1, nullptr};
    pid_t pid = -1;
    EXPECT_EQ(::posix_spawn(&pid, program, nullptr, nullptr, argv, environ), 0);
    wait_for_sleep(pid);
    auto fds = descriptors_of(pid);
    if (targets)
        for (int fd : fds)
            targets->push_back(target_of(pid, fd));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return fds;
}

std::vector<int> shell_child_descriptors() {
    auto child = platform::PipedProcess::start("/bin/sleep", {"30"});
    EXPECT_TRUE(child) << (child ? "" : child.error());
    if (!child)
        return {};
    wait_for_sleep(child->pid());
    auto fds = descriptors_of(child->pid());
    for (int fd : fds)
        if (fd > 2)
            ADD_FAILURE() << "fd " << fd << ": " << target_of(child->pid(), fd);
    return fds;
}

int connect_to(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    return fd;
}

// One request and its whole answer on a connection of its own: by then the server has taken
// every connection made before it from its queue.
std::string ask(std::uint16_t port, const std::string& request) {
    int fd = connect_to(port);
    ::send(fd, request.data(), request.size(), 0);
    std::string answer;
    char chunk[4096];
    for (ssize_t n; (n = ::recv(fd, chunk, sizeof chunk, 0)) > 0;)
        answer.append(chunk, static_cast<std::size_t>(n));
    ::close(fd);
    return answer;
}

std::uint16_t port_of(const std::string& url) {
    auto colon = url.find(':', url.find("//"));
    return static_cast<std::uint16_t>(std::stoi(url.substr(colon + 1)));
}

// A server that starts an answer and then holds the connection, so that a download stays open.
class HeldAnswer {
  public:
    HeldAnswer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&at), sizeof at);
        ::listen(listener_, 4);
        socklen_t len = sizeof at;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&at), &len);
        port_ = ntohs(at.sin_port);
        thread_ = std::thread([this] {
            int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            char head[4096];
            (void)::recv(fd, head, sizeof head, 0);
            std::string start = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc";
            ::send(fd, start.data(), start.size(), MSG_NOSIGNAL);
            answering_ = true;
            while (!done_)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ::close(fd);
        });
    }
    ~HeldAnswer() {
        finish();
        ::close(listener_);
    }
    // Ends the answer short: the download then fails and returns.
    void finish() {
        done_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/pack.zip"; }
    bool answering() const { return answering_; }

  private:
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> answering_{false}, done_{false};
    std::thread thread_;
};

// The inodes of every TCP socket of the machine, as "socket:[inode]".
std::set<std::string> tcp_sockets() {
    std::set<std::string> out;
    std::ifstream in("/proc/net/tcp");
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::vector<std::string> words;
        for (std::size_t at = 0; at < line.size();) {
            at = line.find_first_not_of(' ', at);
            if (at == std::string::npos)
                break;
            auto end = line.find(' ', at);
            words.push_back(line.substr(at, end - at));
            at = end;
        }
        if (words.size() > 9)
            out.insert("socket:[" + words[9] + "]");
    }
    return out;
}

const std::vector<int> kStandard = {0, 1, 2};

TEST(Descriptors, AChildHoldsNoneOfTheShellsListeningSocketsOrConnections) {
    keep_inherited_from_children();
    MediaServer media;
    ASSERT_TRUE(media.start());
    const auto media_port = port_of(media.base_url());
    auto data = datasrv::new_data_service();
    auto data_port = datasrv::data_service_start(*data, {}, std::nullopt);
    ASSERT_TRUE(data_port) << data_port.error();

    // A connection of each server left open while the children start, and one that went.
    int idle_media = connect_to(media_port);
    int idle_data = connect_to(*data_port);
    EXPECT_NE(ask(media_port, "GET /x HTTP/1.1\r\nConnection: close\r\n\r\n").find("HTTP/1.1 404"),
              std::string::npos);
    EXPECT_NE(
        ask(*data_port, "GET /v1/health HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " +
                            data->port_slot()->key() + "\r\n\r\n")
            .find("HTTP/1.1 200"),
        std::string::npos);

    EXPECT_EQ(shell_child_descriptors(), kStandard);
    EXPECT_EQ(library_child_descriptors(), kStandard);

    ::close(idle_media);
    ::close(idle_data);
    datasrv::data_service_stop(*data);
}

TEST(Descriptors, ADownloadUnderWayLeavesItsConnectionToNoChild) {
    keep_inherited_from_children();
    HeldAnswer server;
    std::thread download([&] { (void)download_url(server.url(), std::chrono::seconds(60)); });
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!server.answering() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(server.answering());

    EXPECT_EQ(shell_child_descriptors(), kStandard);
    // curl makes an inner pair of local sockets of its own without close-on-exec, which no
    // option reaches; the connection to the server is ours to make, and no child gets it.
    std::vector<std::string> targets;
    auto fds = library_child_descriptors(&targets);
    const auto tcp = tcp_sockets();
    for (std::size_t i = 0; i < fds.size(); ++i)
        EXPECT_FALSE(tcp.contains(targets[i])) << "fd " << fds[i] << " " << targets[i];

    server.finish();
    download.join();
}

} // namespace
