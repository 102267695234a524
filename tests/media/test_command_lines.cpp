// Every command's exact helper command lines, its order of checks and its fallbacks, against
// the recording fake ffmpeg/ffprobe.
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "media/media_commands.h"
#include "media/movie_header.h"
#include "media_test_support.h"

using namespace kelbo;
using namespace kelbo::media;
using namespace kelbo::media::testing;

namespace {

using Argv = std::vector<std::string>;

class CommandLines : public ::testing::Test {
  protected:
    void SetUp() override {
        src = fake.work("in.mp4");
        dst = fake.work("out.mp4");
        write_file(src, "source bytes");
    }
    void probe_answers(bool video, bool audio, const std::string& duration = "10.000000") {
        fake.reply("ffprobe", {.stdout_bytes = probe_json(video, audio, duration)});
    }
    Argv probe_of(const std::string& path) const {
        return {"ffprobe", "-v",           "error",         "-print_format",
                "json",    "-show_format", "-show_streams", path};
    }

    FakeHelpers fake;
    std::string src, dst;
};

const std::string kOutput(5000, 'o');

} // namespace

TEST_F(CommandLines, ProbeCommandLineAndFailures) {
    probe_answers(true, true, "4.5");
    auto ok = media_probe(src);
    ASSERT_TRUE(ok.has_value()) << ok.error();
    EXPECT_DOUBLE_EQ(ok->durationSec, 4.5);
    EXPECT_EQ(fake.calls(), std::vector<Argv>{probe_of(src)});

    fake.reply(2,
               {.exit = 1, .stderr_bytes = "in.mp4: Invalid data found when processing input\n"});
    EXPECT_EQ(error_of(media_probe(src)), "文件格式无法识别或已损坏");
    fake.reply(3, {.exit = 0, .stdout_bytes = " "});
    EXPECT_TRUE(error_of(media_probe(src)).starts_with("解析媒体信息失败："));
    EXPECT_EQ(error_of(media_probe(fake.work("missing.mp4"))), "源文件不存在或已被移动");
    EXPECT_EQ(fake.calls().size(), 3u);
}

TEST_F(CommandLines, WaveformCommandLineAndOutputSizes) {
    struct Case {
        std::size_t bytes;
        const char* error;
    } cases[] = {{0, "没有音频数据"}, {1, "没有音频数据"}, {511, nullptr}, {513, nullptr}};
    int call = 0;
    for (const auto& c : cases) {
        std::string pcm(c.bytes, '\0');
        if (c.bytes > 2)
            pcm[c.bytes - 3] = '\x10'; // in the ignored tail when there are 511
        fake.reply(++call, {.stdout_bytes = pcm});
        auto r = media_waveform(src);
        if (c.error) {
            EXPECT_EQ(error_of(r), c.error) << c.bytes;
            continue;
        }
        ASSERT_TRUE(r.has_value()) << r.error();
        ASSERT_EQ(r->size(), 256u);
        // 511 bytes fill no bucket; of 513 bytes the 256th sample (16) is the only loud one.
        float last = c.bytes == 513 ? 1.0f : 0.0f;
        EXPECT_EQ(r->at(255), last) << c.bytes;
        EXPECT_EQ(r->at(0), 0.0f);
    }
    EXPECT_EQ(fake.calls()[0], (Argv{"ffmpeg", "-v", "error", "-i", src, "-vn", "-ac", "1", "-ar",
                                     "8000", "-f", "s16le", "-"}));

    fake.reply(++call, {.exit = 1, .stderr_bytes = "Output file #0 does not contain any stream\n"});
    EXPECT_EQ(error_of(media_waveform(src)), "文件中没有可用的音轨或视频画面");
}

TEST_F(CommandLines, CaptureFrame) {
    const std::string png = fake.work("f.png");
    fake.reply(1, {.output = "png"});
    ASSERT_TRUE(media_capture_frame(src, png, 12.5));
    fake.reply(2, {.output = "png"});
    ASSERT_TRUE(media_capture_frame(src, png, 0));
    auto calls = fake.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], (Argv{"ffmpeg", "-y", "-ss", "12.500", "-i", src, "-frames:v", "1", "-q:v",
                              "2", png}));
    EXPECT_EQ(calls[1][3], "0.000");

    // Past the end the helper exits 0 and writes nothing; the probe finds the time past the
    // media, so no other run is made and an older file is left as it was.
    probe_answers(true, true, "10.000000");
    EXPECT_EQ(error_of(media_capture_frame(src, png, 99)), "处理失败：没有生成输出文件");
    EXPECT_EQ(read_file(png), "png");
    EXPECT_EQ(error_of(media_capture_frame(src, fake.work("none.png"), 99)),
              "处理失败：没有生成输出文件");
    auto calls_past = fake.calls();
    ASSERT_EQ(calls_past.size(), 6u);
    EXPECT_EQ(calls_past[3], probe_of(src));
    EXPECT_EQ(calls_past[5], probe_of(src));

    // Past the longest time a probe can report (signed 64-bit microseconds) no media has a
    // frame, and the helper would misread the number.
    for (double t :
         {-0.001, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
          9223372036855.0, 1e59, 1e300, std::numeric_limits<double>::max()})
        EXPECT_EQ(error_of(media_capture_frame(src, png, t)), "截取时间无效") << t;
    EXPECT_EQ(error_of(media_capture_frame(src, "f.png", 1)), "目标目录不存在");
    EXPECT_EQ(fake.calls().size(), 6u);

    fake.reply(7, {.output = "png"});
    ASSERT_TRUE(media_capture_frame(src, png, 9223372036854.775));
    EXPECT_EQ(fake.calls().back()[3], "9223372036854.775");
}

TEST_F(CommandLines, CaptureFrameInsideTheLastFrame) {
    const std::string png = fake.work("tail.png");
    // The first run writes nothing; then the probe, and the second run if the time is in the
    // media (at most 0.05 s past its probed length).
    struct Case {
        double t;
        const char* at; // t as the helper is given it
        Reply probe;
        std::optional<Reply> second; // none: no second run is expected
        const char* error;           // nullptr: success
    } cases[] = {
        {5.95,
         "5.950",
         {.stdout_bytes = probe_json(true, false, "6.000000")},
         Reply{.output = "last"},
         nullptr},
        {6.04,
         "6.040",
         {.stdout_bytes = probe_json(true, true, "6.000000")},
         Reply{.output = "last"},
         nullptr},
        {6.06,
         "6.060",
         {.stdout_bytes = probe_json(true, true, "6.000000")},
         std::nullopt,
         "处理失败：没有生成输出文件"},
        {5.95,
         "5.950",
         {.exit = 1, .stderr_bytes = "probe: boom\n"},
         std::nullopt,
         "处理失败：没有生成输出文件"},
        {5.95,
         "5.950",
         {.stdout_bytes = probe_json(true, false, "6.000000")},
         Reply{},
         "处理失败：没有生成输出文件"},
        {5.95,
         "5.950",
         {.stdout_bytes = probe_json(true, false, "6.000000")},
         Reply{.exit = 1, .stderr_bytes = "tail: boom\n"},
         "处理失败：tail: boom"},
    };
    int call = 0;
    for (const auto& c : cases) {
        std::error_code ec;
        fs::remove(png, ec);
        const int first = call + 1;
        fake.reply(first + 1, c.probe);
        if (c.second)
            fake.reply(first + 2, *c.second);
        auto r = media_capture_frame(src, png, c.t);
        auto calls = fake.calls();
        call = first + (c.second ? 2 : 1);
        ASSERT_EQ(calls.size(), static_cast<std::size_t>(call)) << c.t;
        EXPECT_EQ(calls[first - 1][3], c.at) << c.t;
        EXPECT_EQ(calls[first], probe_of(src)) << c.t;
        if (c.second) {
            EXPECT_EQ(calls[first + 1],
                      (Argv{"ffmpeg", "-y", "-noaccurate_seek", "-ss", c.at, "-i", src, "-vf",
                            "tpad=stop_mode=clone:stop_duration=7.000", "-ss", "0", "-frames:v",
                            "1", "-q:v", "2", png}))
                << c.t;
        }
        if (c.error) {
            EXPECT_EQ(error_of(r), c.error) << c.t;
            continue;
        }
        ASSERT_TRUE(r) << c.t << ": " << r.error();
        EXPECT_EQ(read_file(png), "last");
    }

    // A failed first run is the outcome: nothing else is run.
    fake.reply(++call, {.exit = 1, .stderr_bytes = "first: boom\n"});
    EXPECT_EQ(error_of(media_capture_frame(src, png, 1)), "处理失败：first: boom");
    EXPECT_EQ(fake.calls().size(), static_cast<std::size_t>(call));
}

TEST_F(CommandLines, ExtractAudioCopyThenReencode) {
    const std::string m4a = fake.work("a.m4a");
    probe_answers(true, true);
    fake.reply(2, {.output = "copied"});
    ASSERT_TRUE(media_extract_audio(src, m4a));
    EXPECT_EQ(read_file(m4a), "copied");
    EXPECT_EQ(fake.calls(), (std::vector<Argv>{probe_of(src),
                                               {"ffmpeg", "-y", "-i", src, "-vn", "-map", "0:a:0",
                                                "-c:a", "copy", m4a}}));

    // The failed copy's leftovers are deleted before the re-encode, which here writes nothing.
    fake.reply(4, {.exit = 1, .stderr_bytes = "copy failed", .output = "partial"});
    fake.reply(5, {.exit = 0});
    EXPECT_EQ(error_of(media_extract_audio(src, m4a)), "处理失败：没有生成输出文件");
    EXPECT_FALSE(fs::exists(m4a));
    auto calls = fake.calls();
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[4], (Argv{"ffmpeg", "-y", "-i", src, "-vn", "-map", "0:a:0", "-c:a", "aac",
                              "-b:a", "192k", "-f", "ipod", m4a}));

    // The re-encode's own failure is what is reported.
    fake.reply(7, {.exit = 1, .stderr_bytes = "copy: no"});
    fake.reply(8, {.exit = 1, .stderr_bytes = "encode: boom\n"});
    EXPECT_EQ(error_of(media_extract_audio(src, m4a)), "处理失败：encode: boom");
}

TEST_F(CommandLines, ChecksComeBeforeTheHelpers) {
    const std::string out = fake.work("o.m4a");
    struct Case {
        const char* what;
        bool video, audio;
        std::function<Status()> run;
        const char* error;
    } cases[] = {
        {"extract without audio", true, false, [&] { return media_extract_audio(src, out); },
         "该视频没有音轨"},
        {"separate without video", false, true,
         [&] { return media_separate(src, fake.work("v.mp4"), out); }, "文件不包含视频画面"},
        {"separate neither", false, false,
         [&] { return media_separate(src, fake.work("v.mp4"), out); }, "文件不包含视频画面"},
        {"separate without audio", true, false,
         [&] { return media_separate(src, fake.work("v.mp4"), out); }, "该文件没有音轨，无法分离"},
        {"trim without video", false, true, [&] { return media_trim(src, dst, 0, 1); },
         "文件不包含视频画面"},
        {"audio trim without audio", true, false, [&] { return media_audio_trim(src, out, 0, 1); },
         "文件没有音轨"},
        {"speed without audio", true, false, [&] { return media_audio_speed(src, out, 2); },
         "文件没有音轨"},
    };
    for (const auto& c : cases) {
        probe_answers(c.video, c.audio);
        std::size_t before = fake.calls().size();
        EXPECT_EQ(error_of(c.run()), c.error) << c.what;
        auto calls = fake.calls();
        // Only the probe ran.
        ASSERT_EQ(calls.size(), before + 1) << c.what;
        EXPECT_EQ(calls.back()[0], "ffprobe") << c.what;
    }

    probe_answers(true, true, "0");
    EXPECT_EQ(error_of(media_trim(src, dst, 0, 1)), "无法读取视频时长");
    EXPECT_EQ(error_of(media_audio_trim(src, out, 0, 1)), "无法读取音频时长");

    // Path checks come before any helper run.
    std::size_t before = fake.calls().size();
    EXPECT_EQ(error_of(media_trim(src, fake.work("./in.mp4"), 0, 1)), "输出文件不能覆盖源文件");
    EXPECT_EQ(error_of(media_audio_speed(src, src, 1)), "输出文件不能覆盖源文件");
    EXPECT_EQ(error_of(media_extract_audio(fake.work("nope.mp4"), out)), "源文件不存在或已被移动");
    EXPECT_EQ(error_of(media_separate(src, fake.work("x/../v.mp4"), out)), "目标目录不存在");
    EXPECT_EQ(error_of(media_separate(src, fake.work("v.mp4"), fake.work("v.mp4"))),
              "视频与音频输出路径不能相同");
    // "/" and "\\" count alike when the two outputs are compared.
    std::string backslashed = fake.work("v.mp4");
    backslashed[backslashed.rfind('/')] = '\\';
    EXPECT_EQ(error_of(media_separate(src, fake.work("v.mp4"), backslashed)),
              "视频与音频输出路径不能相同");
    EXPECT_EQ(fake.calls().size(), before);
}

TEST_F(CommandLines, SeparateRunsAndCleanup) {
    const std::string video = fake.work("s-v.mp4"), audio = fake.work("s-a.m4a");
    probe_answers(true, true);
    // Both copies fail; both re-encodes succeed.
    fake.reply(2, {.exit = 1});
    fake.reply(3, {.output = "video"});
    fake.reply(4, {.exit = 1});
    fake.reply(5, {.output = "audio"});
    ASSERT_TRUE(media_separate(src, video, audio));
    auto calls = fake.calls();
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[1], (Argv{"ffmpeg", "-y", "-i", src, "-map", "0:v:0", "-an", "-c:v", "copy",
                              "-movflags", "+faststart", video}));
    EXPECT_EQ(calls[2], (Argv{"ffmpeg",
                              "-y",
                              "-i",
                              src,
                              "-map",
                              "0:v:0",
                              "-an",
                              "-c:v",
                              "libx264",
                              "-preset",
                              "fast",
                              "-crf",
                              "20",
                              "-pix_fmt",
                              "yuv420p",
                              "-vf",
                              "pad=ceil(iw/2)*2:ceil(ih/2)*2",
                              "-movflags",
                              "+faststart",
                              video}));
    EXPECT_EQ(calls[3],
              (Argv{"ffmpeg", "-y", "-i", src, "-vn", "-map", "0:a:0", "-c:a", "copy", audio}));
    EXPECT_EQ(calls[4][8], "aac");

    // Video done, audio fails twice: neither output is left.
    fs::remove(video);
    fs::remove(audio);
    fake.reply(7, {.output = "video"});
    fake.reply(8, {.exit = 1, .output = "half"});
    fake.reply(9, {.exit = 1, .stderr_bytes = "audio: no\n"});
    EXPECT_EQ(error_of(media_separate(src, video, audio)), "处理失败：audio: no");
    EXPECT_FALSE(fs::exists(video));
    EXPECT_FALSE(fs::exists(audio));
    EXPECT_EQ(fake.calls().size(), 9u);

    // The video half fails while a file is already at the audio path: that file stays.
    write_file(audio, "keep me");
    fake.reply(11, {.exit = 1});
    fake.reply(12, {.exit = 1, .stderr_bytes = "video: no", .output = "broken"});
    EXPECT_EQ(error_of(media_separate(src, video, audio)), "处理失败：video: no");
    EXPECT_EQ(read_file(audio), "keep me");
    EXPECT_FALSE(fs::exists(video));
    EXPECT_EQ(fake.calls().size(), 12u); // no audio run after the failed video half
}

TEST_F(CommandLines, TrimCommandLines) {
    probe_answers(true, true, "10.000000");
    fake.reply(2, {.output = kOutput});
    fake.reply(3, {.stdout_bytes = probe_json(true, true, "2.500")});
    ASSERT_TRUE(media_trim(src, dst, 0, 2.5));
    auto calls = fake.calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[1], (Argv{"ffmpeg", "-y", "-ss", "0.000", "-t", "2.500", "-i", src, "-map",
                              "0:v:0", "-map", "0:a:0?", "-c", "copy", "-avoid_negative_ts",
                              "make_zero", "-movflags", "+faststart", dst}));
    EXPECT_EQ(calls[2], probe_of(dst));

    // An end 0.03 s past the duration is pulled back: the length shrinks with it.
    fake.reply(5, {.exit = 1});
    fake.reply(6, {.output = kOutput});
    ASSERT_TRUE(media_trim(src, dst, 7.25, 10.03));
    calls = fake.calls();
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(calls[5], (Argv{"ffmpeg",    "-y",
                              "-i",        src,
                              "-ss",       "7.250",
                              "-t",        "2.750",
                              "-map",      "0:v:0",
                              "-map",      "0:a:0?",
                              "-c:v",      "libx264",
                              "-preset",   "fast",
                              "-crf",      "18",
                              "-pix_fmt",  "yuv420p",
                              "-vf",       "pad=ceil(iw/2)*2:ceil(ih/2)*2:0:0:black",
                              "-c:a",      "aac",
                              "-b:a",      "192k",
                              "-movflags", "+faststart",
                              dst}));

    EXPECT_EQ(error_of(media_trim(src, dst, 0, 10.5)), "结束时间超出媒体时长（10.00 秒）");
    EXPECT_EQ(error_of(media_trim(src, dst, 10, 10.04)), "结束时间必须大于开始时间");
    EXPECT_EQ(fake.calls().size(), 8u); // two probes, no ffmpeg
}

TEST_F(CommandLines, TrimCopyAcceptance) {
    struct Case {
        const char* what;
        int copy_exit;
        std::size_t size;
        const char* probed; // nullptr: the output's probe fails
        bool accepted;
    } cases[] = {
        {"good copy", 0, 4097, "2.000", true},
        {"just under half a second off", 0, 4097, "2.499", true},
        {"exactly 4096 bytes", 0, 4096, "2.000", false},
        {"exactly half a second off", 0, 5000, "2.500", false},
        {"half a second short", 0, 5000, "1.500", false},
        {"copy failed", 1, 5000, "2.000", false},
        {"output unreadable", 0, 5000, nullptr, false},
    };
    for (const auto& c : cases) {
        FakeHelpers fresh; // numbering from 1 for each case
        const std::string in = fresh.work("in.mp4"), out = fresh.work("out.mp4");
        write_file(in, "x");
        fresh.reply(1, {.stdout_bytes = probe_json(true, false, "10")});
        fresh.reply(2, {.exit = c.copy_exit, .output = std::string(c.size, 'c')});
        // The output is probed only after a copy that ran and wrote more than 4096 bytes.
        if (c.copy_exit == 0 && c.size > 4096) {
            if (c.probed)
                fresh.reply(3, {.stdout_bytes = probe_json(true, false, c.probed)});
            else
                fresh.reply(3, {.exit = 1, .stderr_bytes = "bad"});
        }
        fresh.reply("ffmpeg", {.output = "re-encoded"});
        auto r = media_trim(in, out, 1, 3);
        ASSERT_TRUE(r.has_value()) << c.what << ": " << r.error();
        EXPECT_EQ(read_file(out) == "re-encoded", !c.accepted) << c.what;
        auto calls = fresh.calls();
        EXPECT_EQ(calls.back()[0], c.accepted ? "ffprobe" : "ffmpeg") << c.what;
    }

    // A failing re-encode reports its own message; the copy's is never shown.
    FakeHelpers fresh;
    const std::string in = fresh.work("in.mp4");
    write_file(in, "x");
    fresh.reply("ffprobe", {.stdout_bytes = probe_json(true, true, "10")});
    fresh.reply(2, {.exit = 1, .stderr_bytes = "copy trouble"});
    fresh.reply(3, {.exit = 1, .stderr_bytes = "frame=1\nx264 broke\n"});
    EXPECT_EQ(error_of(media_trim(in, fresh.work("out.mp4"), 1, 2)), "处理失败：x264 broke");
}

namespace {

std::string box(const char* type, const std::string& body) {
    std::uint32_t size = static_cast<std::uint32_t>(8 + body.size());
    std::string out = {static_cast<char>(size >> 24), static_cast<char>(size >> 16),
                       static_cast<char>(size >> 8), static_cast<char>(size)};
    return out + type + body;
}

std::string be32(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
            static_cast<char>(v)};
}

// A plain MP4 of more than 4096 bytes whose movie header states `ticks` / 1000 seconds, with
// one track of the given handler.
std::string mp4_stating(std::uint32_t ticks, bool fragmented = false,
                        const char* handler = "vide") {
    std::string mvhd = be32(0) + be32(0) + be32(0) + be32(1000) + be32(ticks) + std::string(80, 0);
    std::string hdlr = be32(0) + be32(0) + handler + std::string(13, 0);
    std::string moov = box("mvhd", mvhd) + box("trak", box("mdia", box("hdlr", hdlr)));
    if (fragmented)
        moov += box("mvex", "");
    return box("ftyp", "isom" + be32(0x200)) + box("moov", moov) + box("free", std::string(5000, 0));
}

// The same with a version-1 movie header, whose duration has 64 bits.
std::string mp4_stating_v1(std::uint64_t ticks, std::uint32_t timescale) {
    std::string mvhd = be32(0x01000000) + std::string(16, 0) + be32(timescale) +
                       be32(static_cast<std::uint32_t>(ticks >> 32)) +
                       be32(static_cast<std::uint32_t>(ticks)) + std::string(80, 0);
    std::string hdlr = be32(0) + be32(0) + "vide" + std::string(13, 0);
    std::string moov = box("mvhd", mvhd) + box("trak", box("mdia", box("hdlr", hdlr)));
    return box("ftyp", "isom" + be32(0x200)) + box("moov", moov) +
           box("free", std::string(5000, 0));
}

} // namespace

// A duration is taken from the header only while the probe could report it: past signed 64-bit
// microseconds the probe falls back on the streams, and so must the reader.
TEST_F(CommandLines, MovieHeaderDurationsThatDoNotFitTheProbe) {
    constexpr std::uint64_t kMaxMicros = std::numeric_limits<std::int64_t>::max();
    struct Case {
        const char* what;
        std::uint64_t ticks;
        std::uint32_t timescale;
        std::optional<double> seconds;
    } cases[] = {
        {"ten seconds", 10000, 1000, 10.0},
        {"the last whole second that fits", kMaxMicros / 1'000'000, 1, 9223372036854.0},
        {"one second more", kMaxMicros / 1'000'000 + 1, 1, std::nullopt},
        {"2^54 milliseconds", std::uint64_t{1} << 54, 1000, std::nullopt},
        {"all but the unknown mark", UINT64_MAX - 1, 1, std::nullopt},
    };
    for (const auto& c : cases) {
        const std::string file = fake.work("v1.mp4");
        write_file(file, mp4_stating_v1(c.ticks, c.timescale));
        auto stated = movie_header_duration(file);
        ASSERT_EQ(stated.has_value(), c.seconds.has_value()) << c.what;
        if (stated) {
            EXPECT_NEAR(*stated, *c.seconds, *c.seconds * 1e-12) << c.what;
        }
    }

    // A copy trim of such a source goes by the probe's length, and so is bounded by it.
    const std::string in = fake.work("in.mp4"), out = fake.work("out.mp4");
    write_file(in, mp4_stating_v1(std::uint64_t{1} << 54, 1000));
    fake.reply("ffprobe", {.stdout_bytes = probe_json(true, false, "1.000")});
    fake.reply("ffmpeg", {.output = std::string(262, 'x')});
    EXPECT_EQ(error_of(media_trim(in, out, 0, 3)), "结束时间超出媒体时长（1.00 秒）");
    auto calls = fake.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0][0], "ffprobe");
}

TEST_F(CommandLines, TrimJudgesAnMp4CopyByItsMovieHeader) {
    struct Case {
        const char* what;
        std::string output;
        bool probed, accepted;
    } cases[] = {
        {"states the length", mp4_stating(2000), false, true},
        {"just under half a second off", mp4_stating(2499), false, true},
        {"half a second off", mp4_stating(2500), false, false},
        {"fragments: probed instead", mp4_stating(9000, true), true, true},
    };
    for (const auto& c : cases) {
        FakeHelpers fresh;
        const std::string in = fresh.work("in.mp4"), out = fresh.work("out.mp4");
        write_file(in, "x");
        fresh.reply(1, {.stdout_bytes = probe_json(true, true, "10")});
        fresh.reply(2, {.output = c.output});
        if (c.probed)
            fresh.reply(3, {.stdout_bytes = probe_json(true, true, "2.000")});
        fresh.reply("ffmpeg", {.output = "re-encoded"});
        ASSERT_TRUE(media_trim(in, out, 1, 3)) << c.what;
        auto calls = fresh.calls();
        // Only the source is probed unless the copy is a file the header reader leaves alone.
        ASSERT_EQ(calls.size(), c.probed || !c.accepted ? 3u : 2u) << c.what;
        if (calls.size() == 3) {
            EXPECT_EQ(calls[2][0] == "ffprobe", c.probed) << c.what;
        }
        EXPECT_EQ(read_file(out) == "re-encoded", !c.accepted) << c.what;
    }

    // A plain MP4 source with a picture track is not probed either: the cut is the only run.
    FakeHelpers fresh;
    const std::string in = fresh.work("in.mp4"), out = fresh.work("out.mp4");
    write_file(in, mp4_stating(10000));
    fresh.reply(1, {.output = mp4_stating(2000)});
    ASSERT_TRUE(media_trim(in, out, 1, 3));
    auto calls = fresh.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0][0], "ffmpeg");
    EXPECT_EQ(calls[0][5], "2.000");
    // Its movie header's duration bounds the times like the probe's.
    EXPECT_EQ(error_of(media_trim(in, out, 1, 10.06)), "结束时间超出媒体时长（10.00 秒）");
    EXPECT_EQ(fresh.calls().size(), 1u);

    // Without a picture track the probe decides.
    write_file(in, mp4_stating(10000, false, "soun"));
    fresh.reply("ffprobe", {.stdout_bytes = probe_json(false, true, "10")});
    EXPECT_EQ(error_of(media_trim(in, out, 1, 3)), "文件不包含视频画面");
    EXPECT_EQ(fresh.calls().back()[0], "ffprobe");
}

TEST_F(CommandLines, AudioTrimCommandLines) {
    const std::string m4a = fake.work("t.m4a");
    probe_answers(true, true, "10");
    fake.reply(2, {.output = "copied"});
    ASSERT_TRUE(media_audio_trim(src, m4a, 1.5, 4));
    auto calls = fake.calls();
    ASSERT_EQ(calls.size(), 2u); // the copy is trusted without a probe
    EXPECT_EQ(calls[1], (Argv{"ffmpeg", "-y", "-ss", "1.500", "-i", src, "-t", "2.500", "-vn",
                              "-map", "0:a:0", "-c:a", "copy", m4a}));

    fake.reply(4, {.exit = 1, .output = "partial"});
    fake.reply(5, {.output = "aac"});
    ASSERT_TRUE(media_audio_trim(src, m4a, 0.25, 3));
    calls = fake.calls();
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[4], (Argv{"ffmpeg", "-y", "-ss", "0.250", "-i", src, "-t", "2.750", "-vn",
                              "-map", "0:a:0", "-c:a", "aac", "-b:a", "192k", "-f", "ipod", m4a}));
    EXPECT_EQ(read_file(m4a), "aac");
}

TEST_F(CommandLines, AudioSpeed) {
    const std::string m4a = fake.work("sp.m4a");
    // The factor is checked first, even for a source that does not exist.
    for (double rate : {0.0999, 4.0001, std::numeric_limits<double>::quiet_NaN()})
        EXPECT_EQ(error_of(media_audio_speed(fake.work("none"), m4a, rate)),
                  "倍速需在 0.1 ~ 4.0 之间");
    EXPECT_TRUE(fake.calls().empty());

    probe_answers(false, true, "0"); // a zero duration is no error here
    fake.reply("ffmpeg", {.output = "aac"});
    ASSERT_TRUE(media_audio_speed(src, m4a, 0.1));
    ASSERT_TRUE(media_audio_speed(src, m4a, 4.0));
    auto calls = fake.calls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[1], (Argv{"ffmpeg", "-y", "-i", src, "-vn", "-map", "0:a:0", "-filter:a",
                              "atempo=0.500000,atempo=0.500000,atempo=0.500000,atempo=0.800000",
                              "-c:a", "aac", "-b:a", "192k", "-f", "ipod", m4a}));
    EXPECT_EQ(calls[3][8], "atempo=2.000000,atempo=2.000000");
}

TEST_F(CommandLines, PathsThatLookLikeOptionsOrProtocols) {
    // Relative page paths, resolved against the working folder.
    fs::create_directories(fake.root() / "work" / "a:b");
    write_file(fake.root() / "work" / "-in.mp4", "x");
    auto cwd = fs::current_path();
    fs::current_path(fake.root() / "work");
    probe_answers(false, true);
    fake.reply("ffmpeg", {.output = "aac"});
    auto r = media_extract_audio("-in.mp4", "a:b/-out.m4a");
    fs::current_path(cwd);
    ASSERT_TRUE(r.has_value()) << r.error();
    auto calls = fake.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].back(), "./-in.mp4");
    EXPECT_EQ(calls[1], (Argv{"ffmpeg", "-y", "-i", "./-in.mp4", "-vn", "-map", "0:a:0", "-c:a",
                              "copy", "./a:b/-out.m4a"}));
    EXPECT_EQ(read_file(fake.root() / "work" / "a:b" / "-out.m4a"), "aac");
}

TEST_F(CommandLines, MissingOrBrokenHelpers) {
    probe_answers(true, true);
    fs::remove(fake.root() / "bin" / "ffmpeg");
    EXPECT_EQ(error_of(media_extract_audio(src, fake.work("a.m4a"))),
              "未找到内置 ffmpeg 组件，请重新安装客户端（安装包可能不完整）");
    EXPECT_EQ(error_of(media_waveform(src)),
              "未找到内置 ffmpeg 组件，请重新安装客户端（安装包可能不完整）");
    // A missing helper is only reported for input that passed the checks.
    EXPECT_EQ(error_of(media_capture_frame(src, fake.work("a.png"), -1)), "截取时间无效");

    // A helper that cannot be started names its full path and the system's reason.
    const fs::path broken = fake.root() / "bin" / "ffmpeg";
    write_file(broken, "not a program");
    ::chmod(broken.c_str(), 0644);
    EXPECT_EQ(error_of(media_capture_frame(src, fake.work("a.png"), 1)),
              "启动 " + broken.string() + " 失败：Permission denied (os error 13)");
    EXPECT_EQ(error_of(media_waveform(src)), "启动 ffmpeg 失败：Permission denied (os error 13)");

    fs::remove(fake.root() / "bin" / "ffprobe");
    EXPECT_EQ(error_of(media_probe(src)),
              "未找到内置 ffprobe 组件，请重新安装客户端（安装包可能不完整）");
}
