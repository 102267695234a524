// Data service benchmark: requests per second of the project data service against nginx serving
// the same files from the same folder on 127.0.0.1, both measured with ab (16 concurrent
// clients, no keep-alive) in this run: a small JSON file, a 100 KB file, and a 1 MiB range of a
// 10 MB file. Both servers share one processor and ab runs on the others, so that the figures
// are the servers' own work, not the load client's limit. The two servers take turns, round after
// round; each round's pair gives a ratio, and the medians of the rounds are printed, which keeps a
// busy machine's swings out of them. Usage: bench_datasrv [requests per round (default 10000)]
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "datasrv/data_service.h"

#include "bench_results.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr int kRounds = 5;
constexpr int kConcurrency = 16;
constexpr double kGoal100k = 0.8;

struct Case {
    const char* name;
    std::string file;
    std::string range; // the Range header's value, or empty
    int requests;
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::string run_output(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        while (std::size_t n = std::fread(buf, 1, sizeof buf, p))
            out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

// Keeps this process (and so the data service and the nginx it starts) on the last processor
// it may use, and answers the others as a list for ab; empty when there is only one.
std::string pin_servers() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0 || CPU_COUNT(&allowed) < 2)
        return {};
    int last = -1;
    std::string others;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) {
            if (last >= 0)
                others.append(others.empty() ? "" : ",").append(std::to_string(last));
            last = cpu;
        }
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(last, &one);
    if (::sched_setaffinity(0, sizeof one, &one) != 0)
        return {};
    return others;
}

std::string g_client_cpus;

bool on_path(const char* program) {
    return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

std::uint16_t free_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

bool can_connect(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

void write_bytes(const fs::path& path, std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>('a' + i * 7 % 26);
    std::ofstream(path, std::ios::binary) << bytes;
}

// nginx as it is usually deployed for static files: sendfile, no access log, one worker per
// core, started in the foreground so that this program owns it.
class Nginx {
  public:
    Nginx(const fs::path& work, const fs::path& root) {
        port_ = free_port();
        fs::path conf = work / "nginx.conf";
        std::ofstream out(conf);
        if (::getuid() == 0)
            out << "user root;\n";
        out << "daemon off;\nworker_processes " << (g_client_cpus.empty() ? "auto" : "1")
            << ";\npid " << (work / "nginx.pid").string() << ";\nerror_log "
            << (work / "nginx-error.log").string()
            << " warn;\nevents { worker_connections 4096; }\n"
            << "http {\n  access_log off;\n  sendfile on;\n  tcp_nopush on;\n"
            << "  keepalive_timeout 0;\n  default_type application/octet-stream;\n"
            << "  types { application/json json; }\n";
        for (const char* temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
            out << "  " << temp << "_temp_path " << (work / temp).string() << ";\n";
        out << "  server {\n    listen 127.0.0.1:" << port_ << ";\n    root " << root.string()
            << ";\n  }\n}\n";
        out.close();
        std::string prefix = work.string() + "/";
        std::vector<std::string> args = {"nginx", "-p", prefix, "-c", conf.string()};
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (::posix_spawnp(&pid_, "nginx", nullptr, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        for (int i = 0; i < 500 && pid_ > 0 && !can_connect(port_); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~Nginx() {
        if (pid_ > 0) {
            ::kill(pid_, SIGQUIT);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    bool running() const { return pid_ > 0 && can_connect(port_); }
    std::uint16_t port() const { return port_; }

  private:
    pid_t pid_ = -1;
    std::uint16_t port_ = 0;
};

struct AbResult {
    double per_second = 0;
    long failed = 0;
    long non_2xx = 0;
};

// `key`: the data service's key of this run, which every request to it must carry.
std::optional<AbResult> ab(std::uint16_t port, const std::string& path, const Case& c,
                           const std::string& key = "") {
    std::string command = (g_client_cpus.empty() ? "" : "taskset -c " + g_client_cpus + " ") +
                          "ab -q -n " + std::to_string(c.requests) + " -c " +
                          std::to_string(kConcurrency) + " ";
    if (!c.range.empty())
        command += "-H 'Range: " + c.range + "' ";
    if (!key.empty())
        command += "-H 'Authorization: Bearer " + key + "' ";
    command += "'http://127.0.0.1:" + std::to_string(port) + path + "' 2>&1";
    std::string out = run_output(command);
    std::smatch m;
    AbResult r;
    if (!std::regex_search(out, m, std::regex(R"(Requests per second:\s+([0-9.]+))"))) {
        std::fprintf(stderr, "ab failed:\n%s\n", out.c_str());
        return std::nullopt;
    }
    r.per_second = std::stod(m[1]);
    if (std::regex_search(out, m, std::regex(R"(Failed requests:\s+([0-9]+))")))
        r.failed = std::stol(m[1]);
    if (std::regex_search(out, m, std::regex(R"(Non-2xx responses:\s+([0-9]+))")))
        r.non_2xx = std::stol(m[1]);
    return r;
}

} // namespace

int main(int argc, char** argv) {
    int requests = argc > 1 ? std::atoi(argv[1]) : 10000;
    for (const char* tool : {"ab", "nginx"})
        if (!on_path(tool)) {
            std::fprintf(stderr, "bench_datasrv: %s is missing (scripts/install-deps.sh)\n", tool);
            return 1;
        }
    if (on_path("taskset"))
        g_client_cpus = pin_servers();
    char pattern[] = "/tmp/kelbo-bench-datasrv-XXXXXX";
    if (!::mkdtemp(pattern))
        return 1;
    fs::path work = pattern;
    fs::path root = work / "project";
    fs::create_directories(root);
    // nginx's workers may run as another user: they must be able to read the files.
    fs::permissions(work, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    std::ofstream(root / "small.json")
        << R"({"id":"c1","name":"画布 1","nodes":[{"id":"n1","type":"text","x":10,"y":20}],"edges":[]})";
    write_bytes(root / "100k.bin", 100 * 1000);
    write_bytes(root / "10m.bin", 10 * 1000 * 1000);

    auto service = kelbo::datasrv::new_data_service();
    nlohmann::json args = {
        {"projects",
         nlohmann::json::array({{{"id", "bench"}, {"name", "bench"}, {"dir", root.string()}}})}};
    auto started = kelbo::datasrv::data_service_start_json(*service, args);
    if (!started) {
        std::fprintf(stderr, "data service: %s\n", started.error().c_str());
        return 1;
    }
    std::uint16_t port = started->get<std::uint16_t>();
    Nginx nginx(work, root);
    if (!nginx.running()) {
        std::fprintf(stderr, "nginx did not start; see %s\n", (work / "nginx-error.log").c_str());
        return 1;
    }

    std::vector<Case> cases = {
        {"small JSON (file)", "small.json", "", requests},
        {"100 KB (asset)", "100k.bin", "", requests},
        {"1 MiB range of 10 MB (asset)", "10m.bin", "bytes=4194304-5242879",
         std::max(1, requests / 10)},
    };
    int status = 0;
    std::printf("ab -c %d, no keep-alive, medians of %d rounds; %s\n", kConcurrency, kRounds,
                g_client_cpus.empty() ? "servers and ab share the processors"
                                      : "both servers on one processor, ab on the others");
    std::printf("%-30s %12s %12s %8s\n", "case", "kelbo req/s", "nginx req/s", "ratio");
    bench::Results results("datasrv");
    for (auto& c : cases) {
        std::string route = c.file.ends_with(".json") ? "file" : "asset";
        std::string ours = "/v1/projects/bench/" + route + "?path=" + c.file;
        std::string theirs = "/" + c.file;
        std::vector<double> ours_rates, theirs_rates, ratios;
        for (int round = 0; round < kRounds; ++round) {
            auto t = ab(nginx.port(), theirs, c);
            auto o = ab(port, ours, c, service->port_slot()->key());
            if (!t || !o) {
                status = 1;
                break;
            }
            if (o->failed || o->non_2xx || t->failed || t->non_2xx) {
                std::fprintf(stderr, "%s: failed %ld/%ld, non-2xx %ld/%ld (kelbo/nginx)\n", c.name,
                             o->failed, t->failed, o->non_2xx, t->non_2xx);
                status = 1;
            }
            ours_rates.push_back(o->per_second);
            theirs_rates.push_back(t->per_second);
            ratios.push_back(t->per_second > 0 ? o->per_second / t->per_second : 0);
        }
        if (ratios.empty())
            continue;
        double ratio = median(ratios);
        results.add(c.name, median(ours_rates), "req/s",
                    std::pair{std::string("nginx"), median(theirs_rates)},
                    c.file == "100k.bin" ? std::optional(bench::Goal{">=", kGoal100k, true})
                                         : std::nullopt);
        std::printf("%-30s %12.0f %12.0f %7.2fx%s\n", c.name, median(ours_rates),
                    median(theirs_rates), ratio,
                    c.file == "100k.bin" ? (ratio >= kGoal100k ? "  (goal >= 0.80x: met)"
                                                               : "  (goal >= 0.80x: NOT met)")
                                         : "");
    }
    results.write();
    service.reset();
    std::error_code ignored;
    fs::remove_all(work, ignored);
    return status;
}
