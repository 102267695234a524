// Start-up benchmark: time from process start until the window shows the painted page, and the
// peak memory of the process tree, for the real program against a bare WebKitGTK window showing
// the same page. Both run alternately on one private X server, each start with empty HOME and XDG
// folders so that every start is a first start.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <zlib.h>

#include "bench_results.h"

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

struct Options {
    std::string program = KELBO_DEFAULT_PROGRAM;
    std::string reference = KELBO_DEFAULT_REFERENCE;
    std::string dist = KELBO_DEFAULT_DIST;
    int runs = 5;
    int warmup = 1;
    int settle_ms = 2000;
    int timeout_ms = 30000;
    // The real program's first-run window is 85 % of the monitor; on this screen that is the
    // reference's 1280x800, so both paint the same area.
    int screen_width = 1506;
    int screen_height = 941;
    // A blank window has one or two colours; rendered text alone brings dozens.
    size_t painted_colours = 24;
    std::string shots;
    bool session_bus = true;
};

struct Target {
    std::string name;
    std::vector<std::string> argv;
};

struct RunResult {
    bool painted = false;
    double window_ms = 0; // first seen mapped, to tell a slow window from a slow page
    double painted_ms = 0;
    double peak_mib = 0;
    // Proportional set size of the tree once it has settled, and of each of its processes by
    // role (the shell, WebKit's web and network processes): shared libraries counted once.
    double pss_mib = 0;
    std::map<std::string, double> pss_by_name;
    size_t peak_processes = 0;
    int width = 0, height = 0;
    std::string failure;
};

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "bench_startup: %s\n", what.c_str());
    std::exit(1);
}

// ---- child processes ----------------------------------------------------------------------

std::vector<std::string> environment_with(const std::map<std::string, std::string>& set,
                                          const std::vector<std::string>& drop) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string_view entry(*e);
        std::string_view key = entry.substr(0, entry.find('='));
        bool replaced =
            set.contains(std::string(key)) ||
            std::any_of(drop.begin(), drop.end(), [&](const std::string& d) {
                return key == d || (d.back() == '*' && key.starts_with(d.substr(0, d.size() - 1)));
            });
        if (!replaced)
            env.emplace_back(entry);
    }
    for (auto& [k, v] : set)
        env.push_back(k + "=" + v);
    return env;
}

// Starts argv in a process group of its own, so that it and whatever it starts can be ended
// together without touching anything else.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const std::string& log) {
    std::vector<char*> args, envp;
    for (auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (auto& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setpgroup(&attr, 0);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0)
        die("cannot start " + argv[0] + ": " + std::strerror(rc));
    return pid;
}

// Orphans of our children come to us (we are a subreaper), so reaping is done for any pid.
void reap_all() {
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
}

bool group_alive(pid_t pgid) {
    return kill(-pgid, 0) == 0 || errno != ESRCH;
}

// Asks politely first, as a user's session would on logout, then ends the whole group.
void end_group(pid_t pgid, std::chrono::milliseconds grace) {
    kill(pgid, SIGTERM);
    auto until = Clock::now() + grace;
    while (Clock::now() < until) {
        int status;
        if (waitpid(pgid, &status, WNOHANG) == pgid)
            break;
        std::this_thread::sleep_for(10ms);
    }
    until = Clock::now() + 3s;
    while (group_alive(pgid) && Clock::now() < until) {
        kill(-pgid, SIGKILL);
        reap_all();
        std::this_thread::sleep_for(10ms);
    }
    reap_all();
}

// Runs argv with `-displayfd`-style reporting: the child writes one line to the fd number it is
// given, which we read back.
std::string spawn_reporting(std::vector<std::string> argv, const std::string& placeholder,
                            const std::vector<std::string>& env, const std::string& log,
                            pid_t& pid) {
    int fds[2];
    if (pipe(fds) != 0)
        die("pipe failed");
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    for (auto& a : argv)
        if (a == placeholder)
            a = std::to_string(fds[1]);
        else if (a.ends_with(placeholder))
            a = a.substr(0, a.size() - placeholder.size()) + std::to_string(fds[1]);
    pid = spawn(argv, env, log);
    close(fds[1]);
    std::string line;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        line += c;
    close(fds[0]);
    if (line.empty())
        die(argv[0] + " did not start (see " + log + ")");
    return line;
}

// ---- memory -------------------------------------------------------------------------------

struct TreeMemory {
    size_t bytes = 0;
    size_t processes = 0;
};

// Sums the resident size of `root` and every descendant (WebKit's web and network processes).
TreeMemory tree_memory(pid_t root) {
    static const long page = sysconf(_SC_PAGESIZE);
    std::multimap<pid_t, pid_t> children;
    std::map<pid_t, size_t> rss;
    DIR* proc = opendir("/proc");
    if (!proc)
        return {};
    char buf[1024];
    while (dirent* e = readdir(proc)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9')
            continue;
        std::string path = std::string("/proc/") + e->d_name + "/stat";
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        ssize_t n = read(fd, buf, sizeof buf - 1);
        close(fd);
        if (n <= 0)
            continue;
        buf[n] = 0;
        // The command name may hold spaces and parentheses; fields resume after the last ')'.
        const char* p = std::strrchr(buf, ')');
        if (!p)
            continue;
        // After the name: state, ppid, then 20 more fields up to rss (field 24, in pages).
        std::istringstream fields(p + 2);
        std::string state;
        pid_t ppid = 0;
        fields >> state >> ppid;
        std::string skip;
        for (int f = 5; f < 24; ++f)
            fields >> skip;
        long pages = 0;
        if (!(fields >> pages))
            continue;
        pid_t pid = std::atoi(e->d_name);
        children.emplace(ppid, pid);
        rss[pid] = static_cast<size_t>(pages) * page;
    }
    closedir(proc);

    TreeMemory total;
    std::vector<pid_t> todo{root};
    while (!todo.empty()) {
        pid_t pid = todo.back();
        todo.pop_back();
        auto it = rss.find(pid);
        if (it == rss.end())
            continue;
        total.bytes += it->second;
        ++total.processes;
        auto [b, e] = children.equal_range(pid);
        for (auto c = b; c != e; ++c)
            todo.push_back(c->second);
    }
    return total;
}

// The proportional set size (MiB) of `root` and every descendant, by process name.
std::map<std::string, double> tree_pss(pid_t root) {
    std::multimap<pid_t, pid_t> children;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name[0] < '0' || name[0] > '9')
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line))
            continue;
        auto close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream fields(line.substr(close + 2));
        std::string state;
        pid_t ppid = 0;
        fields >> state >> ppid;
        children.emplace(ppid, std::atoi(name.c_str()));
    }
    std::map<std::string, double> out;
    std::vector<pid_t> todo{root};
    while (!todo.empty()) {
        pid_t pid = todo.back();
        todo.pop_back();
        const std::string dir = "/proc/" + std::to_string(pid);
        std::string comm;
        std::getline(std::ifstream(dir + "/comm"), comm);
        // The program's own process and the reference's go by one name.
        if (pid == root)
            comm = "shell";
        else if (comm == "WebKitWebProces")
            comm = "web";
        else if (comm == "WebKitNetworkPr")
            comm = "network";
        std::ifstream rollup(dir + "/smaps_rollup");
        for (std::string line; std::getline(rollup, line);)
            if (line.rfind("Pss:", 0) == 0) {
                out[comm] += std::atof(line.c_str() + 4) / 1024.0;
                break;
            }
        auto [b, e] = children.equal_range(pid);
        for (auto c = b; c != e; ++c)
            todo.push_back(c->second);
    }
    return out;
}

// ---- the screen ---------------------------------------------------------------------------

struct Area {
    int x = 0, y = 0, width = 0, height = 0;
};

// The largest viewable top-level window that names `pid` as its owner. Without a window
// manager, top-level windows are direct children of the root.
std::optional<Area> window_of(Display* dpy, pid_t pid) {
    static const Atom net_wm_pid = XInternAtom(dpy, "_NET_WM_PID", False);
    Window root = DefaultRootWindow(dpy), parent, *kids = nullptr;
    unsigned count = 0;
    if (!XQueryTree(dpy, root, &root, &parent, &kids, &count))
        return std::nullopt;
    std::optional<Area> best;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes attrs;
        if (!XGetWindowAttributes(dpy, kids[i], &attrs) || attrs.map_state != IsViewable)
            continue;
        Atom type;
        int format;
        unsigned long items, after;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(dpy, kids[i], net_wm_pid, 0, 1, False, XA_CARDINAL, &type, &format,
                               &items, &after, &data) != Success)
            continue;
        bool ours = data && items == 1 && format == 32 &&
                    static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid;
        if (data)
            XFree(data);
        if (!ours)
            continue;
        Area a{attrs.x, attrs.y, attrs.width, attrs.height};
        if (!best || a.width * a.height > best->width * best->height)
            best = a;
    }
    if (kids)
        XFree(kids);
    if (!best)
        return std::nullopt;
    // Keep to the screen: XGetImage fails on any part outside it.
    int sw = DisplayWidth(dpy, DefaultScreen(dpy)), sh = DisplayHeight(dpy, DefaultScreen(dpy));
    int x0 = std::max(best->x, 0), y0 = std::max(best->y, 0);
    int x1 = std::min(best->x + best->width, sw), y1 = std::min(best->y + best->height, sh);
    if (x1 <= x0 || y1 <= y0)
        return std::nullopt;
    return Area{x0, y0, x1 - x0, y1 - y0};
}

uint32_t pixel_at(const XImage* img, int x, int y) {
    if (img->bits_per_pixel == 32)
        return *reinterpret_cast<const uint32_t*>(img->data + y * img->bytes_per_line + x * 4) &
               0xFFFFFF;
    return static_cast<uint32_t>(XGetPixel(const_cast<XImage*>(img), x, y)) & 0xFFFFFF;
}

// Distinct colours in the image, counted up to `enough`.
size_t distinct_colours(const XImage* img, size_t enough) {
    // Runs of one colour are skipped cheaply, so a blank window costs the poll almost nothing.
    std::unordered_set<uint32_t> seen;
    uint32_t last = 0xFFFFFFFF;
    for (int y = 0; y < img->height; ++y)
        for (int x = 0; x < img->width; ++x) {
            uint32_t p = pixel_at(img, x, y);
            if (p == last)
                continue;
            last = p;
            seen.insert(p);
            if (seen.size() >= enough)
                return seen.size();
        }
    return seen.size();
}

void png_chunk(std::ofstream& out, const char* type, const std::string& data) {
    auto be32 = [&](uint32_t v) {
        char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
        out.write(b, 4);
    };
    be32(static_cast<uint32_t>(data.size()));
    std::string body = std::string(type, 4) + data;
    out.write(body.data(), static_cast<std::streamsize>(body.size()));
    be32(static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
}

void write_png(const XImage* img, const std::string& path) {
    std::string raw;
    raw.reserve(static_cast<size_t>(img->height) * (img->width * 3 + 1));
    for (int y = 0; y < img->height; ++y) {
        raw += '\0';
        for (int x = 0; x < img->width; ++x) {
            uint32_t p = pixel_at(img, x, y);
            raw += char(p >> 16);
            raw += char(p >> 8);
            raw += char(p);
        }
    }
    uLongf size = compressBound(raw.size());
    std::string packed(size, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
              reinterpret_cast<const Bytef*>(raw.data()), raw.size(), 6);
    packed.resize(size);
    std::string header(13, '\0');
    uint32_t w = img->width, h = img->height;
    for (int i = 0; i < 4; ++i) {
        header[i] = char(w >> (24 - 8 * i));
        header[4 + i] = char(h >> (24 - 8 * i));
    }
    header[8] = 8; // bits per channel
    header[9] = 2; // RGB
    std::ofstream out(path, std::ios::binary);
    out.write("\x89PNG\r\n\x1a\n", 8);
    png_chunk(out, "IHDR", header);
    png_chunk(out, "IDAT", packed);
    png_chunk(out, "IEND", "");
}

// ---- one start ----------------------------------------------------------------------------

std::string tail_of(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    std::string text = s.str();
    return text.size() > 2000 ? text.substr(text.size() - 2000) : text;
}

RunResult run_once(const Options& opt, const Target& target, Display* dpy,
                   const std::string& display_name, const std::string& bus,
                   const std::string& shot) {
    char tmpl[] = "/tmp/kelbo-bench-XXXXXX";
    if (!mkdtemp(tmpl))
        die("mkdtemp failed");
    fs::path home = tmpl;
    fs::path runtime = home / "run";
    fs::create_directories(runtime);
    chmod(runtime.c_str(), 0700);
    for (const char* d : {".local/share", ".local/state", ".config", ".cache"})
        fs::create_directories(home / d);
    std::string log = (home / "output.log").string();

    auto env = environment_with({{"DISPLAY", display_name},
                                 {"GDK_BACKEND", "x11"},
                                 {"HOME", home.string()},
                                 {"XDG_RUNTIME_DIR", runtime.string()},
                                 {"XDG_DATA_HOME", (home / ".local/share").string()},
                                 {"XDG_STATE_HOME", (home / ".local/state").string()},
                                 {"XDG_CONFIG_HOME", (home / ".config").string()},
                                 {"XDG_CACHE_HOME", (home / ".cache").string()},
                                 {"DBUS_SESSION_BUS_ADDRESS", bus},
                                 {"NO_AT_BRIDGE", "1"}},
                                {"WAYLAND_DISPLAY", "XDG_*", "DBUS_SESSION_BUS_PID"});

    RunResult result;
    const auto start = Clock::now();
    pid_t pid = spawn(target.argv, env, log);
    auto next = start;
    std::optional<Clock::time_point> settle_until;
    for (;;) {
        next += 10ms;
        TreeMemory mem = tree_memory(pid);
        if (static_cast<double>(mem.bytes) / (1024.0 * 1024.0) > result.peak_mib) {
            result.peak_mib = static_cast<double>(mem.bytes) / (1024.0 * 1024.0);
        }
        result.peak_processes = std::max(result.peak_processes, mem.processes);

        int status;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            result.failure = "exited early; its output:\n" + tail_of(log);
            break;
        }
        auto now = Clock::now();
        if (!settle_until) {
            if (auto area = window_of(dpy, pid)) {
                if (result.window_ms == 0)
                    result.window_ms =
                        std::chrono::duration<double, std::milli>(now - start).count();
                XImage* img = XGetImage(dpy, DefaultRootWindow(dpy), area->x, area->y,
                                        static_cast<unsigned>(area->width),
                                        static_cast<unsigned>(area->height), AllPlanes, ZPixmap);
                if (img) {
                    if (distinct_colours(img, opt.painted_colours) >= opt.painted_colours) {
                        result.painted = true;
                        result.painted_ms =
                            std::chrono::duration<double, std::milli>(now - start).count();
                        result.width = area->width;
                        result.height = area->height;
                        if (!shot.empty())
                            write_png(img, shot);
                        settle_until = now + std::chrono::milliseconds(opt.settle_ms);
                    }
                    XDestroyImage(img);
                }
            }
            if (!settle_until && now - start > std::chrono::milliseconds(opt.timeout_ms)) {
                result.failure =
                    "no painted page within the time limit; its output:\n" + tail_of(log);
                break;
            }
        } else if (now >= *settle_until) {
            result.pss_by_name = tree_pss(pid);
            for (const auto& [name, mib] : result.pss_by_name)
                result.pss_mib += mib;
            break;
        }
        std::this_thread::sleep_until(next);
    }
    end_group(pid, 5s);
    std::error_code ec;
    fs::remove_all(home, ec);
    return result;
}

std::string format_mib(double mib) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", mib);
    return text;
}

// ---- figures ------------------------------------------------------------------------------

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double minimum(const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
}

void usage() {
    std::fprintf(
        stderr,
        "usage: bench_startup [--runs N] [--warmup N] [--settle-ms MS] [--timeout-ms MS]\n"
        "                     [--reference PATH] [--dist DIR] [--shots DIR] [--no-session-bus]\n"
        "                     [PROGRAM]\n");
    std::exit(2);
}

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                usage();
            return argv[++i];
        };
        if (a == "--runs")
            o.runs = std::stoi(value());
        else if (a == "--warmup")
            o.warmup = std::stoi(value());
        else if (a == "--settle-ms")
            o.settle_ms = std::stoi(value());
        else if (a == "--timeout-ms")
            o.timeout_ms = std::stoi(value());
        else if (a == "--reference")
            o.reference = value();
        else if (a == "--dist")
            o.dist = value();
        else if (a == "--shots")
            o.shots = value();
        else if (a == "--no-session-bus")
            o.session_bus = false;
        else if (a.starts_with("-"))
            usage();
        else
            o.program = a;
    }
    if (o.runs < 1)
        usage();
    return o;
}

} // namespace

int main(int argc, char** argv) {
    Options opt = parse(argc, argv);
    for (auto& p : {opt.program, opt.reference})
        if (access(p.c_str(), X_OK) != 0)
            die(p + " is not an executable program");
    if (!fs::exists(fs::path(opt.dist) / "index.html"))
        die(opt.dist + " holds no built page");
    opt.program = fs::absolute(opt.program).string();
    opt.reference = fs::absolute(opt.reference).string();
    opt.dist = fs::absolute(opt.dist).string();
    if (!opt.shots.empty())
        fs::create_directories(opt.shots);

    // WebKit's helpers outlive a killed parent for a moment; as their subreaper we can reap them
    // and be sure they are gone before the next start.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    signal(SIGPIPE, SIG_IGN);

    char tmpl[] = "/tmp/kelbo-bench-session-XXXXXX";
    if (!mkdtemp(tmpl))
        die("mkdtemp failed");
    fs::path session = tmpl;
    fs::create_directories(session / "run");
    chmod((session / "run").c_str(), 0700);
    std::string session_log = (session / "session.log").string();

    pid_t xvfb = -1, bus_daemon = -1;
    std::string screen =
        std::to_string(opt.screen_width) + "x" + std::to_string(opt.screen_height) + "x24";
    std::string display_name =
        ":" + spawn_reporting({"Xvfb", "-displayfd", "@FD@", "-screen", "0", screen, "-nolisten",
                               "tcp", "-br", "-noreset"},
                              "@FD@", environment_with({}, {}), session_log, xvfb);
    Display* dpy = XOpenDisplay(display_name.c_str());
    // A window can vanish between listing and reading it; that only means "not painted yet".
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    if (!dpy)
        die("cannot open the private display " + display_name);

    // One session bus for the whole run, as a desktop has; the services it starts keep their
    // state out of the real home.
    std::string bus = "unix:path=" + (session / "no-bus").string();
    if (opt.session_bus)
        bus = spawn_reporting(
            {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=@FD@"}, "@FD@",
            environment_with({{"HOME", session.string()},
                              {"XDG_RUNTIME_DIR", (session / "run").string()},
                              {"DISPLAY", display_name}},
                             {"XDG_*", "DBUS_SESSION_BUS_ADDRESS", "WAYLAND_DISPLAY"}),
            session_log, bus_daemon);

    std::vector<Target> targets = {
        {"kelbo", {opt.program}},
        {"reference", {opt.reference, opt.dist}},
    };
    std::vector<std::vector<RunResult>> results(targets.size());
    std::printf(
        "startup: %d runs each (after %d warm-up), alternating, on Xvfb %s, no window manager\n",
        opt.runs, opt.warmup, screen.c_str());
    std::printf("  program:   %s\n  reference: %s %s\n", opt.program.c_str(), opt.reference.c_str(),
                opt.dist.c_str());
    std::printf("  painted = the window shows at least %zu distinct colours (polled every 10 ms);\n"
                "  memory  = peak of the summed RSS of the process and its descendants, sampled\n"
                "            every 10 ms until %d ms after the paint\n",
                opt.painted_colours, opt.settle_ms);
    double load = 0;
    if (std::ifstream la("/proc/loadavg"); la)
        la >> load;
    std::printf(
        "  load average at start: %.1f on %u CPUs%s\n", load, std::thread::hardware_concurrency(),
        load > std::thread::hardware_concurrency() / 2.0 ? " (busy machine: expect noisy times)"
                                                         : "");
    std::fflush(stdout);

    // Starts that never painted, per target: reported apart, the figures are those of the others.
    std::vector<int> failures(targets.size(), 0);
    for (int round = -opt.warmup; round < opt.runs; ++round) {
        for (size_t t = 0; t < targets.size(); ++t) {
            std::string shot;
            if (!opt.shots.empty() && round == 0)
                shot = (fs::path(opt.shots) / ("startup-" + targets[t].name + ".png")).string();
            RunResult r = run_once(opt, targets[t], dpy, display_name, bus, shot);
            const char* label = round < 0 ? "warm-up" : "run";
            int number = round < 0 ? round + opt.warmup + 1 : round + 1;
            if (!r.painted) {
                std::printf("  %-9s %s %d: FAILED: %s\n", targets[t].name.c_str(), label, number,
                            r.failure.c_str());
                std::fflush(stdout);
                if (round >= 0)
                    ++failures[t];
                continue;
            }
            std::string parts;
            for (const auto& [name, mib] : r.pss_by_name)
                parts += (parts.empty() ? "" : ", ") + name + " " + format_mib(mib);
            std::printf("  %-9s %-7s %d: painted %7.1f ms  peak RSS %7.1f MiB  PSS %7.1f MiB (%s)  "
                        "(window %dx%d mapped at %.0f ms, %zu processes)\n",
                        targets[t].name.c_str(), label, number, r.painted_ms, r.peak_mib, r.pss_mib,
                        parts.c_str(), r.width, r.height, r.window_ms, r.peak_processes);
            std::fflush(stdout);
            if (round >= 0)
                results[t].push_back(r);
        }
    }

    XCloseDisplay(dpy);
    if (bus_daemon > 0)
        end_group(bus_daemon, 1s);
    end_group(xvfb, 1s);
    std::error_code ec;
    fs::remove_all(session, ec);

    for (size_t t = 0; t < targets.size(); ++t)
        if (failures[t] > 0)
            std::printf("startup: %d of %d measured starts of %s failed; its figures are those of "
                        "the %zu that painted\n",
                        failures[t], opt.runs, targets[t].name.c_str(), results[t].size());
    if (results[0].empty() || results[1].empty()) {
        std::printf("startup: no start of %s painted; no figures\n",
                    results[0].empty() ? "kelbo" : "the reference");
        return 1;
    }
    auto column = [&](size_t t, auto field) {
        std::vector<double> v;
        for (auto& r : results[t])
            v.push_back(field(r));
        return v;
    };
    auto ms = [](const RunResult& r) { return r.painted_ms; };
    auto mib = [](const RunResult& r) { return r.peak_mib; };
    auto pss = [](const RunResult& r) { return r.pss_mib; };
    double k_ms_med = median(column(0, ms)), k_ms_min = minimum(column(0, ms));
    double r_ms_med = median(column(1, ms)), r_ms_min = minimum(column(1, ms));
    double k_mb_med = median(column(0, mib)), k_mb_min = minimum(column(0, mib));
    double r_mb_med = median(column(1, mib)), r_mb_min = minimum(column(1, mib));
    std::printf("\n%-22s %12s %12s %14s %14s\n", "", "painted med", "painted min", "peak RSS med",
                "peak RSS min");
    std::printf("%-22s %9.1f ms %9.1f ms %10.1f MiB %10.1f MiB\n", "kelbo", k_ms_med, k_ms_min,
                k_mb_med, k_mb_min);
    std::printf("%-22s %9.1f ms %9.1f ms %10.1f MiB %10.1f MiB\n", "reference", r_ms_med, r_ms_min,
                r_mb_med, r_mb_min);
    std::printf("%-22s %12.2f %12.2f %14.2f %14.2f\n", "ratio kelbo/reference", k_ms_med / r_ms_med,
                k_ms_min / r_ms_min, k_mb_med / r_mb_med, k_mb_min / r_mb_min);
    // The memory the tree keeps once settled, shared libraries counted once across its processes:
    // what the program costs the machine beyond a bare window.
    auto spread = [&](size_t t, auto field) {
        auto v = column(t, field);
        return std::pair{minimum(v), *std::max_element(v.begin(), v.end())};
    };
    double k_pss = median(column(0, pss)), r_pss = median(column(1, pss));
    auto [k_pss_lo, k_pss_hi] = spread(0, pss);
    auto [r_pss_lo, r_pss_hi] = spread(1, pss);
    const double kPssGoal = 1.05;
    std::printf("memory after start: kelbo PSS %.1f MiB (%.1f-%.1f), reference PSS %.1f MiB "
                "(%.1f-%.1f), ratio %.2f; goal <= %.2f: %s\n",
                k_pss, k_pss_lo, k_pss_hi, r_pss, r_pss_lo, r_pss_hi, k_pss / r_pss, kPssGoal,
                k_pss / r_pss <= kPssGoal ? "met" : "MISSED");
    bench::Results out("startup");
    out.add("painted", k_ms_med, "ms", std::pair{std::string("reference painted"), r_ms_med},
            std::nullopt, spread(0, ms));
    out.add("peak RSS", k_mb_med, "MiB", std::pair{std::string("reference peak RSS"), r_mb_med},
            std::nullopt, spread(0, mib));
    out.add("PSS after start", k_pss, "MiB", std::pair{std::string("reference PSS"), r_pss},
            bench::Goal{"<=", kPssGoal, true}, std::pair{k_pss_lo, k_pss_hi});
    out.add("reference PSS after start", r_pss, "MiB", std::nullopt, std::nullopt,
            std::pair{r_pss_lo, r_pss_hi});
    for (auto* name : {"shell", "web", "network"}) {
        std::vector<double> k, r;
        for (auto& run : results[0])
            k.push_back(run.pss_by_name[name]);
        for (auto& run : results[1])
            r.push_back(run.pss_by_name[name]);
        out.add(std::string("PSS after start: ") + name, median(k), "MiB",
                std::pair{std::string("reference"), median(r)});
    }
    out.write();
    // A start of the program that failed is a failure of the program; one of the reference only
    // leaves fewer figures to compare with.
    return failures[0] > 0 ? 1 : 0;
}
