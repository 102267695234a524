// Media benchmark: the media commands against the very ffmpeg commands they run, side by side in
// one run on the same files, with the peak memory of both. The files are made with ffmpeg's test
// sources once and kept in the build folder.
//   - copy trim of 60 s (media_trim, copy accepted) vs plain `ffmpeg -ss -t -c copy`;
//   - re-encoding trim of 10 s (media_trim, copy refused) vs the plain re-encode;
//   - waveform of a 1-hour AAC file (media_waveform) vs the plain decode to 8 kHz mono.
// Each figure is the best of a few rounds, ours and the plain command taking turns.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "media/media_commands.h"
#include "platform/process.h"
#include "platform/sidecar_lookup.h"
#include "bench_results.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

const fs::path kFfmpeg = "/usr/bin/ffmpeg";

// One measured run: its time and the peak resident memory of the measuring process and of the
// helpers it waited for.
struct Run {
    double seconds = 0;
    long self_kb = 0, before_kb = 0, helpers_kb = 0;
    bool ok = false;
};

long max_rss_kb(int who) {
    rusage u{};
    ::getrusage(who, &u);
    return u.ru_maxrss;
}

// Runs `work` in a fresh child process, so that each figure's peak memory is its own.
Run measured(const std::function<bool()>& work) {
    int fds[2];
    if (::pipe(fds) != 0)
        return {};
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        Run r;
        r.before_kb = max_rss_kb(RUSAGE_SELF);
        auto t = Clock::now();
        r.ok = work();
        r.seconds = std::chrono::duration<double>(Clock::now() - t).count();
        r.self_kb = max_rss_kb(RUSAGE_SELF);
        r.helpers_kb = max_rss_kb(RUSAGE_CHILDREN);
        (void)!::write(fds[1], &r, sizeof r);
        std::_Exit(0);
    }
    ::close(fds[1]);
    Run r;
    if (::read(fds[0], &r, sizeof r) != sizeof r)
        r.ok = false;
    ::close(fds[0]);
    ::waitpid(pid, nullptr, 0);
    return r;
}

bool plain(const std::vector<std::string>& args, const char* stdout_to = nullptr) {
    if (stdout_to) {
        FILE* out = std::fopen(stdout_to, "wb");
        if (!out)
            return false;
        auto r = kelbo::platform::run_process_to_fd(kFfmpeg, args, ::fileno(out));
        std::fclose(out);
        return r && r->exit_code == 0;
    }
    auto r = kelbo::platform::run_process(kFfmpeg, args);
    return r && r->exit_code == 0;
}

struct Pair {
    Run ours, plain;
};

// The best of `rounds` for each, taking turns.
Pair best_of(int rounds, const std::function<bool()>& ours, const std::function<bool()>& ref) {
    Pair best;
    best.ours.seconds = best.plain.seconds = 1e9;
    for (int i = 0; i < rounds; ++i) {
        for (int k = 0; k < 2; ++k) {
            Run r = measured(k == 0 ? ours : ref);
            if (!r.ok) {
                std::fprintf(stderr, "%s run failed\n", k == 0 ? "our" : "plain");
                std::exit(1);
            }
            Run& b = k == 0 ? best.ours : best.plain;
            if (r.seconds < b.seconds)
                b.seconds = r.seconds;
            b.self_kb = std::max(b.self_kb, r.self_kb);
            b.before_kb = std::max(b.before_kb, r.before_kb);
            b.helpers_kb = std::max(b.helpers_kb, r.helpers_kb);
        }
    }
    return best;
}

void make(const fs::path& target, std::vector<std::string> args) {
    if (fs::exists(target))
        return;
    fs::create_directories(target.parent_path());
    fs::path part = target.parent_path() / ("part-" + target.filename().string());
    std::printf("making %s ...\n", target.filename().c_str());
    std::fflush(stdout);
    args.insert(args.begin(), {"-v", "error", "-y"});
    args.push_back(part.string());
    if (!plain(args)) {
        std::fprintf(stderr, "could not make %s\n", target.c_str());
        std::exit(1);
    }
    fs::rename(part, target);
}

double mb(long kb) {
    return static_cast<double>(kb) / 1024.0;
}

} // namespace

int main(int argc, char** argv) {
    const fs::path cache = argc > 1 ? fs::path(argv[1]) : fs::path(KELBO_BENCH_MEDIA_DIR);
    kelbo::platform::set_sidecar_dir_for_tests("/usr");

    // 90 s of 960x540 at 25 fps with a key frame every 10 s, and stereo AAC.
    const fs::path clip = cache / "clip-90s.mp4";
    make(clip, {"-f", "lavfi", "-i", "testsrc2=size=960x540:rate=25:duration=90", "-f", "lavfi",
                "-i", "sine=frequency=440:sample_rate=48000:duration=90", "-ac", "2", "-c:v",
                "libx264", "-preset", "veryfast", "-g", "250", "-keyint_min", "250",
                "-sc_threshold", "0", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "128k"});
    const fs::path hour = cache / "tone-1h.m4a";
    make(hour, {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=3600", "-f",
                "lavfi", "-i", "anoisesrc=color=pink:sample_rate=44100:amplitude=0.1:duration=3600",
                "-filter_complex", "[0:a][1:a]amerge=inputs=2", "-c:a", "aac", "-b:a", "128k"});

    std::string work_dir = (fs::temp_directory_path() / "kelbo-bench-media-XXXXXX").string();
    if (!::mkdtemp(work_dir.data()))
        return 1;
    const fs::path work = work_dir;
    const std::string out = (work / "out.mp4").string();
    int status = 0;

    // Copy trim: 20 s is a key frame, so the copy is what was asked for and is kept.
    auto copy = best_of(
        7, [&] { return kelbo::media::media_trim(clip.string(), out, 20, 80).has_value(); },
        [&] {
            return plain({"-y", "-ss", "20.000", "-t", "60.000", "-i", clip.string(), "-map",
                          "0:v:0", "-map", "0:a:0?", "-c", "copy", "-avoid_negative_ts",
                          "make_zero", "-movflags", "+faststart", out});
        });
    double overhead_ms = (copy.ours.seconds - copy.plain.seconds) * 1000;
    std::printf("trim copy 60 s: media_trim %.0f ms, plain ffmpeg copy %.0f ms, ratio %.2f, "
                "overhead %.0f ms (goal < 60 ms)\n",
                copy.ours.seconds * 1000, copy.plain.seconds * 1000,
                copy.ours.seconds / copy.plain.seconds, overhead_ms);
    if (overhead_ms >= 60)
        status = 1;
    bench::Results results("media");
    results.add("trim copy 60 s overhead over plain ffmpeg copy", overhead_ms, "ms", std::nullopt,
                bench::Goal{"<", 60, false});
    results.add("trim copy 60 s", copy.ours.seconds * 1000, "ms",
                std::pair{std::string("plain ffmpeg copy"), copy.plain.seconds * 1000});

    // Re-encoding trim: from 25 s the copy would start at the key frame at 20 s, 5 s early, so
    // it is refused and the clip is re-encoded.
    auto reencode = best_of(
        2, [&] { return kelbo::media::media_trim(clip.string(), out, 25, 35).has_value(); },
        [&] {
            return plain({"-y",
                          "-i",
                          clip.string(),
                          "-ss",
                          "25.000",
                          "-t",
                          "10.000",
                          "-map",
                          "0:v:0",
                          "-map",
                          "0:a:0?",
                          "-c:v",
                          "libx264",
                          "-preset",
                          "fast",
                          "-crf",
                          "18",
                          "-pix_fmt",
                          "yuv420p",
                          "-vf",
                          "pad=ceil(iw/2)*2:ceil(ih/2)*2:0:0:black",
                          "-c:a",
                          "aac",
                          "-b:a",
                          "192k",
                          "-movflags",
                          "+faststart",
                          out});
        });
    std::printf("trim re-encode 10 s: media_trim %.0f ms, plain ffmpeg re-encode %.0f ms, ratio "
                "%.2f, overhead %.0f ms\n",
                reencode.ours.seconds * 1000, reencode.plain.seconds * 1000,
                reencode.ours.seconds / reencode.plain.seconds,
                (reencode.ours.seconds - reencode.plain.seconds) * 1000);

    // Waveform: the plain decode writes its 57.6 MB of samples to the null device.
    auto wave = best_of(
        5, [&] { return kelbo::media::media_waveform(hour.string()).has_value(); },
        [&] {
            return plain({"-v", "error", "-i", hour.string(), "-vn", "-ac", "1", "-ar", "8000",
                          "-f", "s16le", "-"},
                         "/dev/null");
        });
    double wave_ratio = wave.ours.seconds / wave.plain.seconds;
    results.add("trim re-encode 10 s", reencode.ours.seconds * 1000, "ms",
                std::pair{std::string("plain ffmpeg re-encode"), reencode.plain.seconds * 1000});
    results.add("waveform 1 h AAC", wave.ours.seconds, "s",
                std::pair{std::string("plain decode"), wave.plain.seconds},
                bench::Goal{"<=", 1.15, true});
    std::printf("waveform 1 h AAC: media_waveform %.2f s, plain decode %.2f s, ratio %.2f "
                "(goal <= 1.15)\n",
                wave.ours.seconds, wave.plain.seconds, wave_ratio);
    if (wave_ratio > 1.15)
        status = 1;

    std::printf("peak memory (MB): our process at start / after; ffmpeg and ffprobe\n");
    auto memory = [](const char* what, const Pair& p) {
        std::printf("  %-16s ours %.1f / %.1f, helpers %.1f; plain command %.1f\n", what,
                    mb(p.ours.before_kb), mb(p.ours.self_kb), mb(p.ours.helpers_kb),
                    mb(p.plain.helpers_kb));
    };
    memory("trim copy", copy);
    memory("trim re-encode", reencode);
    memory("waveform 1 h", wave);
    // The 57.6 MB of decoded signal must never be held: constant memory whatever the length.
    if (wave.ours.self_kb - wave.ours.before_kb > 16 * 1024)
        status = 1;
    results.add("waveform 1 h growth of our process", mb(wave.ours.self_kb - wave.ours.before_kb),
                "MB", std::nullopt, bench::Goal{"<=", 16, false});
    results.write();

    fs::remove_all(work);
    return status;
}
