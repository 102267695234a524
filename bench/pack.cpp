// Resource-pack benchmark: extracting a stored ZIP of about 200 MB in 2,000 files against
// `unzip -q` of the same archive, and serving every file of the installed pack through the page
// scheme against reading the same files straight from disk (goal: at most 1.3 times). Both pairs
// run in this process, on the same files, and the ratios are printed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "lib/page_scheme.h"
#include "lib/resource_store.h"
#include "lib/stored_zip.h"

#include "bench_results.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kFiles = 2000;
constexpr std::size_t kFileSize = 100 * 1024; // 2,000 x 100 KiB, about 205 MB
constexpr int kRounds = 3;
constexpr int kServeRounds = 15;
constexpr const char* kVersion = "9.9.9";

void put_u16(std::string& out, std::uint32_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8 & 0xFF));
}
void put_u32(std::string& out, std::uint32_t v) {
    put_u16(out, v & 0xFFFF);
    put_u16(out, v >> 16);
}

// A stored archive with local headers and a central directory, so that unzip accepts it too.
std::string make_archive(std::vector<std::string>& names) {
    std::mt19937 rng(7);
    std::string block(kFileSize, '\0');
    std::string out, central;
    std::uint32_t count = 0;
    auto add = [&](const std::string& name, const std::string& data) {
        std::uint32_t offset = static_cast<std::uint32_t>(out.size());
        std::uint32_t crc = 0; // filled by unzip's check below: computed properly
        {
            std::uint32_t c = 0xFFFFFFFF;
            for (unsigned char b : data) {
                c ^= b;
                for (int k = 0; k < 8; ++k)
                    c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
            }
            crc = ~c;
        }
        auto n = static_cast<std::uint32_t>(data.size());
        put_u32(out, 0x04034B50);
        put_u16(out, 10), put_u16(out, 0), put_u16(out, 0), put_u16(out, 0), put_u16(out, 0);
        put_u32(out, crc), put_u32(out, n), put_u32(out, n);
        put_u16(out, static_cast<std::uint32_t>(name.size())), put_u16(out, 0);
        out += name;
        out += data;
        put_u32(central, 0x02014B50);
        put_u16(central, 20), put_u16(central, 10), put_u16(central, 0), put_u16(central, 0);
        put_u16(central, 0), put_u16(central, 0);
        put_u32(central, crc), put_u32(central, n), put_u32(central, n);
        put_u16(central, static_cast<std::uint32_t>(name.size()));
        put_u16(central, 0), put_u16(central, 0), put_u16(central, 0), put_u16(central, 0);
        put_u32(central, 0), put_u32(central, offset);
        central += name;
        ++count;
    };
    add("index.html", "<!doctype html><title>bench</title>");
    names.push_back("index.html");
    for (int i = 0; i < kFiles - 1; ++i) {
        for (auto& c : block)
            c = static_cast<char>(rng());
        std::string name =
            "assets/" + std::to_string(i % 20) + "/chunk-" + std::to_string(i) + ".js";
        add(name, block);
        names.push_back(name);
    }
    std::uint32_t central_at = static_cast<std::uint32_t>(out.size());
    out += central;
    put_u32(out, 0x06054B50);
    put_u16(out, 0), put_u16(out, 0), put_u16(out, count), put_u16(out, count);
    put_u32(out, static_cast<std::uint32_t>(central.size())), put_u32(out, central_at);
    put_u16(out, 0);
    return out;
}

// Reads with one allocation of the final size, as a fair reference for the scheme's reads.
std::string read_whole(const fs::path& p) {
    std::ifstream in(p, std::ios::binary | std::ios::ate);
    std::string bytes(static_cast<std::size_t>(in.tellg()), '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

double seconds_since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

template <class F> double best_of(F&& run) {
    double best = 1e9;
    for (int i = 0; i < kRounds; ++i)
        best = std::min(best, run());
    return best;
}

} // namespace

int main() {
    std::string pattern = (fs::temp_directory_path() / "kelbo-bench-pack-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        return 1;
    fs::path base = pattern;
    std::vector<std::string> names;
    std::string archive = make_archive(names);
    fs::path zip_file = base / "pack.zip";
    std::ofstream(zip_file, std::ios::binary) << archive;
    std::printf("archive: %.1f MB, %d files\n", archive.size() / 1e6, kFiles);

    // Ours is the whole install: the archive read from dist/incoming, extracted, moved into place.
    fs::path app = base / "app";
    double ours = best_of([&] {
        fs::remove_all(app);
        fs::create_directories(app / "dist" / "incoming");
        fs::copy_file(zip_file, app / "dist" / "incoming" / (std::string(kVersion) + ".zip"));
        auto t = Clock::now();
        auto r = kelbo::resources::install_resources(app, kVersion);
        double s = seconds_since(t);
        if (!r)
            std::fprintf(stderr, "install failed: %s\n", r.error().c_str()), std::exit(1);
        return s;
    });
    double unzip = best_of([&] {
        fs::path dest = base / "unzip";
        fs::remove_all(dest);
        auto t = Clock::now();
        std::string cmd = "unzip -q -o '" + zip_file.string() + "' -d '" + dest.string() + "'";
        if (std::system(cmd.c_str()) != 0)
            std::fprintf(stderr, "unzip failed\n"), std::exit(1);
        return seconds_since(t);
    });
    std::printf("extract: install_resources %.3f s, unzip -q %.3f s, ratio %.2f\n", ours, unzip,
                ours / unzip);

    // The pack installed last is the active one that the scheme serves.
    auto assets = kelbo::assets::PageAssetSet(std::span<const kelbo::assets::EmbeddedAsset>());
    std::size_t served_bytes = 0, read_bytes = 0;
    auto serve_all = [&] {
        served_bytes = 0;
        auto t = Clock::now();
        for (const auto& name : names) {
            auto answer = kelbo::serve_scheme_request("/" + name, app, assets, kVersion);
            if (answer.status != 200)
                std::fprintf(stderr, "404 %s\n", name.c_str()), std::exit(1);
            served_bytes += answer.body->size();
        }
        return seconds_since(t);
    };
    auto read_all = [&] {
        read_bytes = 0;
        auto t = Clock::now();
        for (const auto& name : names) {
            std::string bytes = read_whole(app / "dist" / kVersion / name);
            read_bytes += bytes.size();
        }
        return seconds_since(t);
    };
    // A pass takes a few tens of milliseconds: many of them, taking turns, so that a busy
    // moment of the machine does not fall on one side only.
    double scheme = 1e9, disk = 1e9;
    for (int i = 0; i < kServeRounds; ++i) {
        scheme = std::min(scheme, serve_all());
        disk = std::min(disk, read_all());
    }
    std::printf("serve: scheme %.3f s, disk read %.3f s, ratio %.2f (goal <= 1.30) (%zu / %zu "
                "bytes)\n",
                scheme, disk, scheme / disk, served_bytes, read_bytes);
    bench::Results out("pack");
    out.add("extract", ours, "s", std::pair{std::string("unzip -q"), unzip});
    out.add("serve", scheme, "s", std::pair{std::string("disk read"), disk},
            bench::Goal{"<=", 1.30, true});
    out.add("bytes served as read", served_bytes == read_bytes ? 1 : 0, "", std::nullopt,
            bench::Goal{">=", 1, false});
    out.write();
    fs::remove_all(base);
    return served_bytes == read_bytes && scheme / disk <= 1.30 ? 0 : 1;
}
