// The shell's own writes and reads of a large project text, without the page's bridge: the floor
// against which bench/bridge-text measures the file-system plugin called from the page.
// Prints one JSON object: for each size, the median milliseconds of a plain write(2) of the
// bytes, of the conditional write the plugin makes (own temp file, synced, renamed), and of the
// tagged read (read and SHA-256).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "common/atomic_write.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

std::string project_text(std::size_t bytes) {
    const std::string unit = "远景，雨夜的街口 {\"a\": \"b\\n\"}\n";
    std::string out;
    while (out.size() < bytes)
        out += unit;
    return out;
}

template <class F> double median_ms(int runs, F&& f) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        auto start = Clock::now();
        f();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    fs::path dir = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "kelbo-bench-fs";
    fs::create_directories(dir);
    const int runs = 9;
    std::printf("{");
    bool first = true;
    for (std::size_t mb : {1, 4}) {
        std::string text = project_text(mb << 20);
        fs::path file = dir / std::string("f").append(std::to_string(mb)).append(".json");
        double plain = median_ms(runs, [&] {
            int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0 ||
                ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
                std::perror("write");
            ::close(fd);
        });
        double conditional = median_ms(runs, [&] {
            if (!kelbo::write_if(file, text, kelbo::Expectation::anything(),
                                 {.make_folders = false}))
                std::perror("write_if");
        });
        double tagged = median_ms(runs, [&] {
            if (!kelbo::read_tagged(file))
                std::perror("read_tagged");
        });
        std::printf("%s\"%zu\":{\"plainWrite\":%.2f,\"conditionalWrite\":%.2f,\"taggedRead\":%.2f}",
                    first ? "" : ",", mb, plain, conditional, tagged);
        first = false;
    }
    std::printf("}\n");
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return 0;
}
