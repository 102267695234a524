// The media commands on small real files made with ffmpeg's test sources, run by the real
// ffmpeg and ffprobe (/usr/bin, found through the lookup's bin/ folder of /usr).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <future>
#include <thread>
#include <map>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "media/media_commands.h"
#include "media/movie_header.h"
#include "media/probe.h"
#include "media_test_support.h"
#include "platform/process.h"

using namespace kelbo;
using namespace kelbo::media;
using namespace kelbo::media::testing;
using nlohmann::json;

namespace {

const fs::path kFfmpeg = "/usr/bin/ffmpeg";
const fs::path kFfprobe = "/usr/bin/ffprobe";

// Made once and kept in the build folder, so that each test process does not make them again.
// A file is named by a hash of the arguments that made it, so changing a recipe makes a new
// file instead of reusing a stale one; each appears under its name only when complete, which
// keeps test processes running side by side from reading a half-written file.
const fs::path& fixtures() {
    static const fs::path dir = fs::path(KELBO_BINARY_DIR) / "media-fixtures";
    return dir;
}

// Where each fixture of this run is, by its short name.
std::map<std::string, fs::path>& fixture_paths() {
    static std::map<std::string, fs::path> paths;
    return paths;
}

// FNV-1a, for a name that stays the same from one build and run to the next.
std::string recipe_hash(const std::vector<std::string>& args) {
    std::uint64_t h = 1469598103934665603ull;
    for (const auto& a : args) {
        for (unsigned char c : a + '\0') {
            h ^= c;
            h *= 1099511628211ull;
        }
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
    return hex;
}

// Has `make` write the file under a temporary name, then renames it into place; a failed or
// missing part is never put there.
template <class Make> void put_in_place(const fs::path& target, Make make) {
    if (fs::exists(target))
        return;
    fs::create_directories(target.parent_path());
    // The part file keeps the name's extension last, which picks the container.
    const fs::path part = target.parent_path() /
                          (std::to_string(::getpid()) + ".part." + target.filename().string());
    std::error_code ec;
    if (make(part) && fs::exists(part))
        fs::rename(part, target, ec);
    else
        fs::remove(part, ec);
    EXPECT_FALSE(ec) << target << ": " << ec.message();
}

void make_fixture(const std::string& name, std::vector<std::string> args) {
    const fs::path target = fixtures() / (recipe_hash(args) + "-" + name);
    fixture_paths()[name] = target;
    put_in_place(target, [&](const fs::path& part) {
        args.insert(args.begin(), {"-v", "error", "-y"});
        args.push_back(part.string());
        auto r = platform::run_process(kFfmpeg, args);
        const bool made = r && r->exit_code == 0;
        EXPECT_TRUE(made) << name << ": " << (r ? r->stderr_bytes : r.error());
        return made;
    });
}

std::string fixture(const std::string& name) {
    return fixture_paths().at(name).string();
}

json streams_of(const std::string& path) {
    auto r = platform::run_process(
        kFfprobe, {"-v", "error", "-of", "json", "-show_format", "-show_streams", path});
    if (!r || r->exit_code != 0)
        return json::object();
    return json::parse(r->stdout_bytes);
}

// {codec_type -> count}, the first stream of each kind, and the container's duration.
struct Tracks {
    std::map<std::string, int> count;
    std::map<std::string, json> first;
    double duration = 0;
};
Tracks tracks_of(const std::string& path) {
    Tracks t;
    const json info = streams_of(path);
    if (info.contains("format"))
        t.duration = std::stod(info["format"].value("duration", "0"));
    for (const auto& s : info.value("streams", json::array())) {
        std::string type = s.value("codec_type", "");
        if (t.count[type]++ == 0)
            t.first[type] = s;
    }
    return t;
}

// The waveform the plain way: all samples in memory, then the peaks of 256 buckets.
std::vector<float> reference_waveform(const std::string& path) {
    auto r = platform::run_process(
        kFfmpeg, {"-v", "error", "-i", path, "-vn", "-ac", "1", "-ar", "8000", "-f", "s16le", "-"});
    const std::string& b = r->stdout_bytes;
    std::size_t samples = b.size() / 2, n = samples / 256;
    std::vector<float> v(256, 0.0f);
    float loudest = 0;
    for (std::size_t i = 0; i < 256 && n > 0; ++i) {
        int peak = 0;
        for (std::size_t k = i * n; k < (i + 1) * n; ++k) {
            auto s = static_cast<std::int16_t>(static_cast<unsigned char>(b[2 * k]) |
                                               (static_cast<unsigned char>(b[2 * k + 1]) << 8));
            peak = std::max(peak, std::abs(static_cast<int>(s)));
        }
        v[i] = static_cast<float>(peak);
        loudest = std::max(loudest, v[i]);
    }
    if (loudest > 0)
        for (auto& x : v)
            x /= loudest;
    return v;
}

class RealMedia : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        const std::string sine = "sine=frequency=440:duration=";
        make_fixture("av_short.mp4",
                     {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:duration=4", "-f", "lavfi",
                      "-i", sine + "4", "-c:v", "libx264", "-preset", "ultrafast", "-g", "10",
                      "-pix_fmt", "yuv420p", "-c:a", "aac"});
        // One key frame only: a copy from the middle starts far too early.
        make_fixture("av_long_gop.mp4", {"-f",
                                         "lavfi",
                                         "-i",
                                         "testsrc=size=160x120:rate=10:duration=6",
                                         "-f",
                                         "lavfi",
                                         "-i",
                                         "sine=frequency=300:duration=6",
                                         "-c:v",
                                         "libx264",
                                         "-preset",
                                         "ultrafast",
                                         "-g",
                                         "600",
                                         "-keyint_min",
                                         "600",
                                         "-sc_threshold",
                                         "0",
                                         "-pix_fmt",
                                         "yuv420p",
                                         "-c:a",
                                         "aac"});
        make_fixture("video_only.mp4",
                     {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:duration=2", "-c:v",
                      "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
        // Odd size, and codecs that MP4 and M4A cannot take by copy.
        make_fixture("odd.mkv",
                     {"-f", "lavfi", "-i", "testsrc=size=161x121:rate=5:duration=2", "-f", "lavfi",
                      "-i", "sine=frequency=500:duration=2", "-c:v", "ffv1", "-c:a", "pcm_s16le"});
        make_fixture("tone.m4a", {"-f", "lavfi", "-i", sine + "3", "-c:a", "aac"});
        make_fixture("tone.wav", {"-f", "lavfi", "-i", sine + "3"});
        make_fixture("silence.wav", {"-f", "lavfi", "-i", "anullsrc=r=8000:cl=mono", "-t", "1"});
        // A mono first track and a stereo second one.
        make_fixture("two_tracks.mkv", {"-f", "lavfi", "-i", sine + "2", "-f", "lavfi", "-i",
                                        "aevalsrc=0.1*sin(2*PI*880*t)|0.1*sin(2*PI*880*t):d=2",
                                        "-map", "0:a", "-map", "1:a", "-c:a", "aac"});
        make_fixture("cover.mp3", {"-f",
                                   "lavfi",
                                   "-i",
                                   sine + "2",
                                   "-f",
                                   "lavfi",
                                   "-i",
                                   "color=c=red:s=32x32:d=0.1",
                                   "-map",
                                   "0:a",
                                   "-map",
                                   "1:v",
                                   "-frames:v",
                                   "1",
                                   "-c:a",
                                   "libmp3lame",
                                   "-c:v",
                                   "png",
                                   "-disposition:v:0",
                                   "attached_pic",
                                   "-id3v2_version",
                                   "3"});
        // Each frame's grey level tells which frame a still was taken from (frame n is 8n).
        const auto counting = [](const std::string& rate, const std::string& seconds) {
            return "color=c=black:s=64x48:r=" + rate + ":d=" + seconds +
                   ",format=gray,geq=lum='min(8*N,255)'";
        };
        make_fixture("count10_av.mp4", {"-f", "lavfi", "-i", counting("10", "3"), "-f", "lavfi",
                                        "-i", sine + "3", "-c:v", "libx264", "-preset", "ultrafast",
                                        "-g", "10", "-pix_fmt", "yuv420p", "-c:a", "aac"});
        // A single key frame: the last frame is far from the one where decoding can start.
        make_fixture("count25.mp4", {"-f", "lavfi", "-i", counting("25", "1.2"), "-c:v", "libx264",
                                     "-preset", "ultrafast", "-g", "600", "-pix_fmt", "yuv420p"});
        // Frames two seconds long.
        make_fixture("count0.5.mp4", {"-f", "lavfi", "-i", counting("0.5", "6"), "-c:v", "libx264",
                                      "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
        std::string noise;
        unsigned x = 12345;
        for (int i = 0; i < 8192; ++i)
            noise.push_back(static_cast<char>((x = x * 1103515245 + 12345) >> 16));
        const fs::path random = fixtures() / (recipe_hash({noise}) + "-random.mp4");
        fixture_paths()["random.mp4"] = random;
        put_in_place(random, [&](const fs::path& part) {
            write_file(part, noise);
            return true;
        });
    }
    void SetUp() override { platform::set_sidecar_dir_for_tests("/usr"); }
    void TearDown() override { platform::set_sidecar_dir_for_tests(std::nullopt); }

    TempDir out;
};

} // namespace

TEST_F(RealMedia, Probe) {
    struct Case {
        const char* file;
        double duration;
        bool video, audio;
    } cases[] = {
        {"av_short.mp4", 4.0, true, true},    {"video_only.mp4", 2.0, true, false},
        {"tone.m4a", 3.0, false, true},       {"cover.mp3", 2.0, false, true},
        {"two_tracks.mkv", 2.0, false, true}, {"odd.mkv", 2.0, true, true},
    };
    for (const auto& c : cases) {
        auto r = media_probe(fixture(c.file));
        ASSERT_TRUE(r.has_value()) << c.file << ": " << r.error();
        EXPECT_NEAR(r->durationSec, c.duration, 0.1) << c.file;
        EXPECT_EQ(r->hasVideo, c.video) << c.file;
        EXPECT_EQ(r->hasAudio, c.audio) << c.file;
    }
    EXPECT_EQ(error_of(media_probe(fixture("random.mp4"))), "文件格式无法识别或已损坏");
    EXPECT_EQ(error_of(media_probe(fixtures().string())), "源文件不存在或已被移动");
}

TEST_F(RealMedia, WaveformMatchesThePlainComputation) {
    for (const char* file : {"tone.m4a", "av_short.mp4"}) {
        auto r = media_waveform(fixture(file));
        ASSERT_TRUE(r.has_value()) << file << ": " << r.error();
        EXPECT_EQ(*r, reference_waveform(fixture(file))) << file;
        EXPECT_EQ(*std::max_element(r->begin(), r->end()), 1.0f) << file;
    }
    auto silent = media_waveform(fixture("silence.wav"));
    ASSERT_TRUE(silent.has_value()) << silent.error();
    EXPECT_EQ(*silent, std::vector<float>(256, 0.0f));
    EXPECT_EQ(error_of(media_waveform(fixture("video_only.mp4"))),
              "文件中没有可用的音轨或视频画面");
}

TEST_F(RealMedia, TwoWaveformsAtOnce) {
    const std::string a = fixture("tone.m4a"), b = fixture("two_tracks.mkv");
    // Plain threads: GCC 12 warns falsely about std::async with this result type when optimising.
    Result<std::vector<float>> ra = fail("not run"), rb = fail("not run");
    std::thread first([&] { ra = media_waveform(a); });
    std::thread second([&] { rb = media_waveform(b); });
    first.join();
    second.join();
    ASSERT_TRUE(ra && rb);
    EXPECT_EQ(*ra, reference_waveform(a));
    EXPECT_EQ(*rb, reference_waveform(b));
    EXPECT_NE(*ra, *rb);
}

TEST_F(RealMedia, CaptureFrame) {
    for (double t : {0.0, 1.5}) {
        const std::string png = out / std::string("f").append(std::to_string(t)).append(".png");
        ASSERT_TRUE(media_capture_frame(fixture("av_short.mp4"), png, t)) << t;
        auto tracks = tracks_of(png);
        EXPECT_EQ(tracks.first["video"].value("codec_name", ""), "png");
        EXPECT_EQ(tracks.first["video"].value("width", 0), 160);
    }
    // Past the end: the helper succeeds but writes nothing, which is a failure.
    EXPECT_EQ(error_of(media_capture_frame(fixture("av_short.mp4"), out / "past.png", 100)),
              "处理失败：没有生成输出文件");
    EXPECT_FALSE(fs::exists(out.path / "past.png"));
}

// The grey level of a still's first pixel.
int grey_of(const std::string& png) {
    auto r = platform::run_process(
        kFfmpeg, {"-v", "error", "-i", png, "-f", "rawvideo", "-pix_fmt", "gray", "-"});
    return r && r->exit_code == 0 && !r->stdout_bytes.empty()
               ? static_cast<unsigned char>(r->stdout_bytes[0])
               : -1;
}

TEST_F(RealMedia, CaptureFrameUpToTheEnd) {
    // Times on a frame's start, inside the last frame, at the end, just past it, well past it.
    struct Case {
        const char* file;
        double t;
        int frame; // the frame whose still is expected, or -1 for the failure
    } cases[] = {
        {"count10_av.mp4", 0, 0},     {"count10_av.mp4", 1.5, 15}, {"count10_av.mp4", 2.9, 29},
        {"count10_av.mp4", 2.95, 29}, {"count10_av.mp4", 3.0, 29}, {"count10_av.mp4", 3.04, 29},
        {"count10_av.mp4", 3.5, -1},  {"count25.mp4", 0, 0},       {"count25.mp4", 0.6, 15},
        {"count25.mp4", 1.16, 29},    {"count25.mp4", 1.18, 29},   {"count25.mp4", 1.2, 29},
        {"count25.mp4", 1.24, 29},    {"count25.mp4", 1.3, -1},    {"count0.5.mp4", 5.95, 2},
        {"count0.5.mp4", 7, -1},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string what = std::string(c.file) + " at " + std::to_string(c.t);
        const std::string png = out / ("still" + std::to_string(++n) + ".png");
        auto r = media_capture_frame(fixture(c.file), png, c.t);
        if (c.frame < 0) {
            EXPECT_EQ(error_of(r), "处理失败：没有生成输出文件") << what;
            EXPECT_FALSE(fs::exists(png)) << what;
            continue;
        }
        ASSERT_TRUE(r) << what << ": " << r.error();
        auto still = tracks_of(png).first["video"];
        EXPECT_EQ(still.value("codec_name", ""), "png") << what;
        EXPECT_EQ(still.value("width", 0), 64) << what;
        EXPECT_EQ(still.value("height", 0), 48) << what;
        EXPECT_NEAR(grey_of(png), 8 * c.frame, 2) << what;
    }
}

TEST_F(RealMedia, ExtractAudio) {
    struct Case {
        const char* file;
        const char* codec;
        int channels;
    } cases[] = {
        {"av_short.mp4", "aac", 1},   // copied
        {"odd.mkv", "aac", 1},        // PCM does not fit M4A by copy: re-encoded
        {"two_tracks.mkv", "aac", 1}, // only the first (mono) track
    };
    for (const auto& c : cases) {
        const std::string m4a = out / (std::string(c.file) + ".m4a");
        auto r = media_extract_audio(fixture(c.file), m4a);
        ASSERT_TRUE(r.has_value()) << c.file << ": " << r.error();
        auto tracks = tracks_of(m4a);
        EXPECT_EQ(tracks.count["audio"], 1) << c.file;
        EXPECT_EQ(tracks.count["video"], 0) << c.file;
        EXPECT_EQ(tracks.first["audio"].value("codec_name", ""), c.codec) << c.file;
        EXPECT_EQ(tracks.first["audio"].value("channels", 0), c.channels) << c.file;
    }
    EXPECT_EQ(error_of(media_extract_audio(fixture("video_only.mp4"), out / "x.m4a")),
              "该视频没有音轨");
}

TEST_F(RealMedia, Separate) {
    struct Case {
        const char* file;
        int width, height;
    } cases[] = {{"av_short.mp4", 160, 120}, {"odd.mkv", 162, 122}};
    for (const auto& c : cases) {
        const std::string v = out / (std::string(c.file) + "-v.mp4");
        const std::string a = out / (std::string(c.file) + "-a.m4a");
        auto r = media_separate(fixture(c.file), v, a);
        ASSERT_TRUE(r.has_value()) << c.file << ": " << r.error();
        auto vt = tracks_of(v), at = tracks_of(a);
        EXPECT_EQ(vt.count["video"], 1) << c.file;
        EXPECT_EQ(vt.count["audio"], 0) << c.file;
        EXPECT_EQ(vt.first["video"].value("codec_name", ""), "h264") << c.file;
        EXPECT_EQ(vt.first["video"].value("width", 0), c.width) << c.file;
        EXPECT_EQ(vt.first["video"].value("height", 0), c.height) << c.file;
        EXPECT_EQ(at.count["audio"], 1) << c.file;
        EXPECT_EQ(at.count["video"], 0) << c.file;
    }
    EXPECT_EQ(error_of(media_separate(fixture("cover.mp3"), out / "v.mp4", out / "a.m4a")),
              "文件不包含视频画面");
    EXPECT_EQ(error_of(media_separate(fixture("video_only.mp4"), out / "v.mp4", out / "a.m4a")),
              "该文件没有音轨，无法分离");
}

TEST_F(RealMedia, TrimCopiesOrReencodes) {
    struct Case {
        const char* file;
        double start, end;
        int width;
        bool audio;
    } cases[] = {
        {"av_short.mp4", 1, 3, 160, true},        // key frames every second: the copy is kept
        {"av_long_gop.mp4", 3, 4, 160, true},     // the copy would start at 0: re-encoded
        {"odd.mkv", 0, 1, 162, true},             // FFV1 cannot be copied into MP4: padded
        {"video_only.mp4", 0.5, 1.5, 160, false}, // a silent clip
        {"av_short.mp4", 2, 4.03, 160, true},     // the end is pulled back to 4
    };
    for (const auto& c : cases) {
        const std::string clip = out / (std::string(c.file) + std::to_string(c.start) + ".mp4");
        auto r = media_trim(fixture(c.file), clip, c.start, c.end);
        ASSERT_TRUE(r.has_value()) << c.file << ": " << r.error();
        auto tracks = tracks_of(clip);
        EXPECT_NEAR(tracks.duration, std::min(c.end, 4.0) - c.start, 0.15) << c.file;
        EXPECT_EQ(tracks.first["video"].value("width", 0), c.width) << c.file;
        EXPECT_EQ(tracks.count["audio"], c.audio ? 1 : 0) << c.file;
    }
    EXPECT_EQ(error_of(media_trim(fixture("av_short.mp4"), out / "x.mp4", 0, 5)),
              "结束时间超出媒体时长（4.00 秒）");
    EXPECT_FALSE(fs::exists(out.path / "x.mp4"));
    EXPECT_EQ(error_of(media_trim(fixture("cover.mp3"), out / "x.mp4", 0, 1)),
              "文件不包含视频画面");
}

// The trim reads a plain MP4's movie header instead of probing it (its source and its copy): on
// ffmpeg's own files, edit lists included, both must give the very same numbers and tracks.
TEST_F(RealMedia, MovieHeaderDurationIsTheProbesDuration) {
    auto copy = [&](const std::string& file, const char* start, const char* length,
                    const std::string& name, std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"-v", "error", "-y", "-ss", start, "-t", length, "-i",
                                         fixture(file), "-map", "0:v:0", "-map", "0:a:0?", "-c",
                                         "copy", "-avoid_negative_ts", "make_zero"};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(out / name);
        auto r = platform::run_process(kFfmpeg, args);
        EXPECT_TRUE(r && r->exit_code == 0) << name;
        return out / name;
    };
    const std::vector<std::string> plain = {
        fixture("av_short.mp4"),
        fixture("av_long_gop.mp4"),
        fixture("video_only.mp4"),
        fixture("tone.m4a"),
        copy("av_short.mp4", "1.000", "2.000", "a.mp4", {"-movflags", "+faststart"}),
        copy("av_short.mp4", "0.350", "1.250", "b.mp4", {"-movflags", "+faststart"}),
        copy("av_long_gop.mp4", "3.000", "1.000", "c.mp4", {"-movflags", "+faststart"}),
        copy("video_only.mp4", "0.500", "1.000", "d.mp4"),
        copy("av_short.mp4", "1.500", "2.000", "e.mov", {"-movflags", "+faststart"}),
    };
    for (const auto& file : plain) {
        auto probed = probe_media(file);
        ASSERT_TRUE(probed.has_value()) << file << ": " << probed.error();
        auto stated = movie_header_duration(file);
        ASSERT_TRUE(stated.has_value()) << file;
        EXPECT_EQ(*stated, probed->durationSec) << file;
        auto header = read_movie_header(file);
        ASSERT_TRUE(header.has_value()) << file;
        EXPECT_EQ(header->hasVideo, probed->hasVideo) << file;
        EXPECT_EQ(header->hasAudio, probed->hasAudio) << file;
    }
    // Files it does not judge itself: fragments, other containers, no media at all.
    const std::vector<std::string> others = {
        copy("av_short.mp4", "1.000", "2.000", "f.mp4",
             {"-movflags", "frag_keyframe+empty_moov"}),
        fixture("odd.mkv"),
        fixture("tone.wav"),
        fixture("random.mp4"),
        out / "missing.mp4",
    };
    for (const auto& file : others)
        EXPECT_FALSE(movie_header_duration(file).has_value()) << file;
}

// ffmpeg's own file with its movie header made version 1 and its duration 2^54 ms, which no
// probe can hold in microseconds: the probe falls back on the stream's two seconds, and the trim
// goes by those.
TEST_F(RealMedia, AMovieHeaderPastTheProbesMicrosecondsIsLeftToTheProbe) {
    std::string bytes = read_file(fixture("video_only.mp4"));
    auto be32 = [](std::uint64_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                           static_cast<char>(v >> 8), static_cast<char>(v)};
    };
    auto size_at = [&](std::size_t at) {
        return static_cast<std::size_t>(static_cast<unsigned char>(bytes[at])) << 24 |
               static_cast<std::size_t>(static_cast<unsigned char>(bytes[at + 1])) << 16 |
               static_cast<std::size_t>(static_cast<unsigned char>(bytes[at + 2])) << 8 |
               static_cast<unsigned char>(bytes[at + 3]);
    };
    const std::size_t moov = bytes.find("moov") - 4, mvhd = bytes.find("mvhd") - 4;
    // The movie box comes after the media data, so growing it moves no sample.
    ASSERT_LT(bytes.find("mdat"), moov);
    const std::size_t old_size = size_at(mvhd);
    ASSERT_EQ(bytes[mvhd + 8], 0) << "a version-0 header";
    const std::uint64_t ticks = std::uint64_t{1} << 54;
    std::string body = std::string("\x01\0\0\0", 4) + std::string(16, 0) + be32(1000) +
                       be32(ticks >> 32) + be32(ticks & 0xFFFFFFFF) +
                       bytes.substr(mvhd + 8 + 20, old_size - 8 - 20);
    bytes.replace(mvhd, old_size, be32(8 + body.size()) + "mvhd" + body);
    bytes.replace(moov, 4, be32(size_at(moov) + 8 + body.size() - old_size));
    const std::string file = out / "overlong.mp4";
    write_file(file, bytes);

    auto probed = probe_media(file);
    ASSERT_TRUE(probed.has_value()) << probed.error();
    ASSERT_NEAR(probed->durationSec, 2.0, 0.05);
    EXPECT_FALSE(read_movie_header(file).has_value());
    EXPECT_EQ(error_of(media_trim(file, out / "clip.mp4", 0, 3)),
              "结束时间超出媒体时长（2.00 秒）");
    EXPECT_FALSE(fs::exists(out.path / "clip.mp4"));
    ASSERT_TRUE(media_trim(file, out / "clip.mp4", 0.5, 1.5));
    EXPECT_NEAR(tracks_of(out / "clip.mp4").duration, 1.0, 0.15);
}

TEST_F(RealMedia, AudioTrim) {
    struct Case {
        const char* file;
        const char* dst;
        int channels;
    } cases[] = {
        {"tone.m4a", "cut.m4a", 1},        // copied
        {"tone.wav", "cut-wav.m4a", 1},    // PCM into M4A: re-encoded
        {"tone.wav", "cut.mp3", 1},        // re-encoded AAC whatever the name says
        {"two_tracks.mkv", "cut2.m4a", 1}, // the first track only
    };
    for (const auto& c : cases) {
        auto r = media_audio_trim(fixture(c.file), out / c.dst, 0.5, 1.5);
        ASSERT_TRUE(r.has_value()) << c.dst << ": " << r.error();
        auto tracks = tracks_of(out / c.dst);
        EXPECT_NEAR(tracks.duration, 1.0, 0.1) << c.dst;
        EXPECT_EQ(tracks.count["audio"], 1) << c.dst;
        EXPECT_EQ(tracks.count["video"], 0) << c.dst;
        EXPECT_EQ(tracks.first["audio"].value("codec_name", ""), "aac") << c.dst;
        EXPECT_EQ(tracks.first["audio"].value("channels", 0), c.channels) << c.dst;
    }
    EXPECT_EQ(error_of(media_audio_trim(fixture("video_only.mp4"), out / "v.m4a", 0, 1)),
              "文件没有音轨");
}

TEST_F(RealMedia, AudioSpeed) {
    struct Case {
        const char* file;
        double rate, duration;
    } cases[] = {{"tone.m4a", 2, 1.5}, {"tone.m4a", 0.25, 12}, {"av_short.mp4", 4, 1}};
    for (const auto& c : cases) {
        const std::string dst = out / (std::string(c.file) + std::to_string(c.rate) + ".m4a");
        auto r = media_audio_speed(fixture(c.file), dst, c.rate);
        ASSERT_TRUE(r.has_value()) << c.file << " " << c.rate << ": " << r.error();
        auto tracks = tracks_of(dst);
        EXPECT_NEAR(tracks.duration, c.duration, 0.1) << c.rate;
        EXPECT_EQ(tracks.count["video"], 0);
        EXPECT_EQ(tracks.first["audio"].value("codec_name", ""), "aac");
    }
}

TEST_F(RealMedia, PathsThatLookLikeOptionsOrProtocolsStillWork) {
    fs::create_directories(out.path / "a:b");
    fs::copy_file(fixture("tone.wav"), out.path / "-tone.wav");
    auto cwd = fs::current_path();
    fs::current_path(out.path);
    auto cut = media_audio_trim("-tone.wav", "a:b/-cut.m4a", 0, 1);
    auto probed = media_probe("a:b/-cut.m4a");
    fs::current_path(cwd);
    ASSERT_TRUE(cut.has_value()) << cut.error();
    ASSERT_TRUE(probed.has_value()) << probed.error();
    EXPECT_NEAR(probed->durationSec, 1.0, 0.1);
}
