// The pure parts of the media commands: input checks, probe reading, failure messages, time
// texts, tempo chains, helper path arguments and the waveform reduction.
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "media/atempo.h"
#include "media/failure_message.h"
#include "media/input_checks.h"
#include "media/probe.h"
#include "media/sidecar_run.h"
#include "media/utf8_text.h"
#include "media/waveform.h"
#include "media_test_support.h"

using namespace kelbo;
using namespace kelbo::media;
using namespace kelbo::media::testing;

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
} // namespace

TEST(InputChecks, SourceAndTargetFolder) {
    TempDir d;
    write_file(d.path / "a.mp4", "x");
    fs::create_directories(d.path / "sub");
    fs::create_symlink(d.path / "a.mp4", d.path / "link.mp4");

    struct Case {
        std::string path;
        const char* error; // nullptr: passes
    } sources[] = {
        {d / "a.mp4", nullptr},
        {d / "link.mp4", nullptr},
        {d / "sub", "源文件不存在或已被移动"},
        {d / "missing.mp4", "源文件不存在或已被移动"},
        {d / "missing/a.mp4", "源文件不存在或已被移动"},
        {"", "源文件不存在或已被移动"},
        {(d / "a.mp4") + std::string("\0x", 2), "源文件不存在或已被移动"},
    };
    for (const auto& c : sources) {
        auto r = check_source_file(c.path);
        if (c.error) {
            ASSERT_FALSE(r.has_value()) << c.path;
            EXPECT_EQ(r.error(), c.error) << c.path;
        } else {
            ASSERT_TRUE(r.has_value()) << c.path;
            EXPECT_EQ(*r, c.path);
        }
    }

    Case targets[] = {
        {d / "out.mp4", nullptr},
        {d / "a.mp4", nullptr}, // an existing output is overwritten later, not refused here
        {d / "sub/./out.mp4", nullptr},
        {d / "sub/", nullptr}, // the folder part is d itself
        {"clip.mp4", "目标目录不存在"},
        {"/", "目标路径无效"},
        {"", "目标路径无效"},
        {d / "nowhere/out.mp4", "目标目录不存在"},
        {d / "a.mp4/out.mp4", "目标目录不存在"},
        {(d / "out.mp4") + std::string("\0.m4a", 5), "目标路径无效"},
        {d.path.string() + std::string("\0/out.mp4", 9), "目标路径无效"},
    };
    for (const auto& c : targets) {
        auto r = check_target_dir(c.path);
        if (c.error) {
            ASSERT_FALSE(r.has_value()) << c.path;
            EXPECT_EQ(r.error(), c.error) << c.path;
        } else {
            EXPECT_TRUE(r.has_value()) << c.path;
        }
    }
    EXPECT_FALSE(fs::exists(d.path / "nowhere"));
}

TEST(InputChecks, SamePathText) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {R"(C:\v\a.mp4)", "c:/v//a.mp4", true},
        {R"(C:\v\a.mp4)", R"(C:\v\.\a.mp4)", true},
        {"/v/a.mp4", "/v/a.mp4/", true},
        {"/v/a.mp4", "/v/../v/a.mp4", false}, // ".." is not resolved in the text
        {"/v/a.mp4", "/v/A.mp4", false},
        {"/v/a.mp4", "v/a.mp4", false},
        {"./a.mp4", "a.mp4", false}, // a leading "." counts
        {"a.mp4", "a.mp4", true},
        {"C:/a.mp4", "D:/a.mp4", false},
        {"C:a.mp4", "C:/a.mp4", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(same_path_text(c.a, c.b), c.same) << c.a << " " << c.b;
}

TEST(InputChecks, OutputIsSourceUnderAnySpelling) {
    TempDir d;
    write_file(d.path / "v" / "a.mp4", "x");
    write_file(d.path / "v" / "other.mp4", "y");
    fs::create_symlink(d.path / "v" / "a.mp4", d.path / "v" / "link.mp4");
    fs::create_hard_link(d.path / "v" / "a.mp4", d.path / "v" / "hard.mp4");
    const std::string src = d / "v/a.mp4";
    struct Case {
        std::string output;
        bool refused;
    } cases[] = {
        {d / "v//a.mp4", true},   {d / "v/./a.mp4", true},  {d / "v/../v/a.mp4", true},
        {d / "v/link.mp4", true}, {d / "v/hard.mp4", true}, {d / "v/other.mp4", false},
        {d / "v/new.mp4", false},
    };
    for (const auto& c : cases) {
        auto r = check_output_not_source(src, c.output);
        EXPECT_EQ(!r.has_value(), c.refused) << c.output;
        if (!r) {
            EXPECT_EQ(r.error(), "输出文件不能覆盖源文件");
        }
    }
}

TEST(InputChecks, TwoOutputsThatWouldBeOneFile) {
    TempDir d;
    fs::create_directories(d.path / "t");
    write_file(d.path / "t" / "x.m4a", "x");
    fs::create_symlink(d.path / "t" / "x.m4a", d.path / "t" / "y.m4a");
    EXPECT_TRUE(same_output_target(d / "t/a.mp4", d / "t\\a.mp4"));
    EXPECT_TRUE(same_output_target(d / "t/a.mp4", d / "t/../t/a.mp4")); // neither exists yet
    EXPECT_TRUE(same_output_target(d / "t/x.m4a", d / "t/y.m4a"));
    EXPECT_FALSE(same_output_target(d / "t/a.mp4", d / "t/a.m4a"));
    EXPECT_FALSE(same_output_target(d / "t/x.m4a", d / "t/a.m4a"));
}

TEST(InputChecks, TrimRange) {
    struct Case {
        double start, end, duration;
        double effective_end; // NaN: refused
        const char* error;
    } cases[] = {
        {0, 10, 10.03, 10, nullptr},
        {0, 10.03, 10, 10, nullptr},
        {0, 10.05, 10, 10, nullptr},
        {0, 10.5, 10, kNaN, "结束时间超出媒体时长（10.00 秒）"},
        {0, 12, 9.876, kNaN, "结束时间超出媒体时长（9.88 秒）"},
        {2, 2, 10, kNaN, "结束时间必须大于开始时间"},
        {5, 3, 2, kNaN, "结束时间必须大于开始时间"},
        {-1, 5, 10, kNaN, "开始时间不能小于 0"},
        {kNaN, 5, 10, kNaN, "截取时间必须是有效数字"},
        {0, kInf, 10, kNaN, "截取时间必须是有效数字"},
        {-1, kNaN, 10, kNaN, "截取时间必须是有效数字"},
        {0, 500, 0, 500, nullptr},
        {0, 500, kNaN, 500, nullptr},
        // Nothing left to cut once the end is pulled back to the duration.
        {10, 10.03, 10, kNaN, "结束时间必须大于开始时间"},
        {10.02, 10.04, 10, kNaN, "结束时间必须大于开始时间"},
        // A length the helper would read as 0.000.
        {2, 2.0004, 10, kNaN, "结束时间必须大于开始时间"},
        {2, 2.0005, 10, 2.0005, nullptr},
    };
    for (const auto& c : cases) {
        auto r = check_trim_range(c.start, c.end, c.duration);
        if (c.error) {
            ASSERT_FALSE(r.has_value()) << c.start << " " << c.end;
            EXPECT_EQ(r.error(), c.error) << c.start << " " << c.end;
        } else {
            ASSERT_TRUE(r.has_value()) << c.start << " " << c.end << ": " << r.error();
            EXPECT_DOUBLE_EQ(*r, c.effective_end);
        }
    }
}

TEST(ProbeOutput, DurationAndTrackKinds) {
    struct Case {
        const char* what;
        const char* json;
        double duration;
        bool video, audio;
    } cases[] = {
        {"format string wins", R"({"format":{"duration":"12.500000"},"streams":[
            {"codec_type":"video","duration":"3.0"},{"codec_type":"audio"}]})",
         12.5, true, true},
        {"largest stream duration", R"({"format":{"duration":"N/A"},"streams":[
            {"codec_type":"audio","duration":"3.000000"},{"codec_type":"audio","duration":"4.500000"}]})",
         4.5, false, true},
        {"zero format, none in streams", R"({"format":{"duration":"0.000000"},"streams":[]})", 0,
         false, false},
        {"number duration", R"({"format":{"duration":7}})", 7, false, false},
        {"blank-padded text unusable", R"({"format":{"duration":" 5"},"streams":[]})", 0, false,
         false},
        {"plus sign and exponent", R"({"format":{"duration":"+2.5e1"}})", 25, false, false},
        {"cover art is not video", R"({"streams":[
            {"codec_type":"video","disposition":{"attached_pic":1}},{"codec_type":"audio"}]})",
         0, false, true},
        {"cover flag true",
         R"({"streams":[{"codec_type":"video","disposition":{"attached_pic":true}}]})", 0, false,
         false},
        {"fractional cover flag does not count",
         R"({"streams":[{"codec_type":"video","disposition":{"attached_pic":1.0}}]})", 0, true,
         false},
        {"capital V", R"({"streams":[{"codec_type":"Video"}]})", 0, false, false},
        {"odd members skipped", R"({"streams":[3,"x",{"codec_type":"audio","duration":[1]}]})", 0,
         false, true},
        {"streams not an array", R"({"streams":{"codec_type":"video"}})", 0, false, false},
        {"not an object", R"([1,2])", 0, false, false},
    };
    for (const auto& c : cases) {
        auto r = parse_probe_output(c.json);
        ASSERT_TRUE(r.has_value()) << c.what << ": " << r.error();
        EXPECT_DOUBLE_EQ(r->durationSec, c.duration) << c.what;
        EXPECT_EQ(r->hasVideo, c.video) << c.what;
        EXPECT_EQ(r->hasAudio, c.audio) << c.what;
    }
    for (const char* bad : {"", "{", "not json"}) {
        auto r = parse_probe_output(bad);
        ASSERT_FALSE(r.has_value()) << bad;
        EXPECT_TRUE(r.error().starts_with("解析媒体信息失败：")) << r.error();
        EXPECT_GT(r.error().size(), std::string("解析媒体信息失败：").size());
    }
}

TEST(FailureMessage, KnownCausesAndLastLine) {
    struct Case {
        std::string text;
        std::string message;
    } cases[] = {
        {"x: Permission Denied\nY: NO SUCH FILE OR DIRECTORY\n", "找不到源文件或输出目录"},
        {"a.mp4: Permission denied", "没有文件读写权限，请检查目录是否被占用"},
        {"x.mp4: Invalid data found when processing input", "文件格式无法识别或已损坏"},
        {"Stream map '0:a:0' matches no streams.", "文件中没有可用的音轨或视频画面"},
        {"Output file #0 does not contain any stream", "文件中没有可用的音轨或视频画面"},
        {"At least one output file must be specified", "没有可输出的媒体内容"},
        {"first\r\nlast line \r\n\r\n  \n", "处理失败：last line"},
        {"\xE3\x80\x80 全角空白 \xE3\x80\x80\n", "处理失败：全角空白"},
        {"", "处理失败：未知错误"},
        {" \n\t\r\n", "处理失败：未知错误"},
        {std::string(300, 'e'), "处理失败：" + std::string(280, 'e')},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ffmpeg_failure_message(c.text), c.message) << c.text;

    // 280 code points, not bytes.
    std::string wide;
    for (int i = 0; i < 300; ++i)
        wide += "错";
    std::string expected = "处理失败：";
    for (int i = 0; i < 280; ++i)
        expected += "错";
    EXPECT_EQ(ffmpeg_failure_message(wide), expected);
}

TEST(Utf8Text, LossyDecoding) {
    struct Case {
        std::string bytes;
        std::string text;
    } cases[] = {
        {"plain", "plain"},
        {"\xE4\xB8\xAD", "\xE4\xB8\xAD"},
        {"a\xFFz", "a\xEF\xBF\xBDz"},
        {"a\xE4\xB8z", "a\xEF\xBF\xBDz"}, // a cut sequence is one replacement
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, // a surrogate: three
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                 // overlong
        {"end\xF0\x9F\x98", "end\xEF\xBF\xBD"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decode_utf8_lossy(c.bytes), c.text);
}

TEST(CommandLineTexts, TimesTempoAndPaths) {
    struct Fixed {
        double value;
        int decimals;
        const char* text;
    } fixed[] = {{12.5, 3, "12.500"},      {0, 3, "0.000"},    {-0.0, 3, "0.000"},
                 {1.5, 3, "1.500"},        {2.25, 3, "2.250"}, {12, 3, "12.000"},
                 {1e7, 3, "10000000.000"}, {10.0, 2, "10.00"}, {0.8, 6, "0.800000"}};
    for (const auto& c : fixed)
        EXPECT_EQ(fixed_decimals(c.value, c.decimals), c.text);
    // However many digits the number has, they are all there.
    EXPECT_EQ(fixed_decimals(1e59, 3),
              "99999999999999997168788049560464200849936328366177157906432.000");
    const std::string largest = fixed_decimals(std::numeric_limits<double>::max(), 3);
    EXPECT_EQ(largest.size(), 313u);
    EXPECT_TRUE(largest.starts_with("17976931348623157")) << largest;
    EXPECT_TRUE(largest.ends_with(".000")) << largest;
    EXPECT_EQ(fixed_decimals(-std::numeric_limits<double>::max(), 0).size(), 310u);

    struct Tempo {
        double rate;
        const char* chain;
    } tempo[] = {
        {0.1, "atempo=0.500000,atempo=0.500000,atempo=0.500000,atempo=0.800000"},
        {0.25, "atempo=0.500000,atempo=0.500000"},
        {0.3, "atempo=0.500000,atempo=0.600000"},
        {0.5, "atempo=0.500000"},
        {1, "atempo=1.000000"},
        {1.5, "atempo=1.500000"},
        {2, "atempo=2.000000"},
        {2.5, "atempo=2.000000,atempo=1.250000"},
        {3, "atempo=2.000000,atempo=1.500000"},
        {4, "atempo=2.000000,atempo=2.000000"},
    };
    for (const auto& c : tempo)
        EXPECT_EQ(atempo_chain(c.rate), c.chain) << c.rate;

    struct PathCase {
        const char* page;
        const char* arg;
    } paths[] = {
        {"/tmp/a.mp4", "/tmp/a.mp4"},
        {"/tmp/-a.mp4", "/tmp/-a.mp4"},
        {"/tmp/http:a.mp4", "/tmp/http:a.mp4"},
        {"a.mp4", "a.mp4"},
        {"dir/a:b.mp4", "dir/a:b.mp4"},
        {"-y", "./-y"},
        {"-", "./-"},
        {"http://example.invalid/a.mp4", "./http://example.invalid/a.mp4"},
        {"concat:a.mp4|b.mp4", "./concat:a.mp4|b.mp4"},
        {"pipe:1", "./pipe:1"},
        {"C:/v/a.mp4", "./C:/v/a.mp4"},
        {":x", "./:x"},
        {"subfile,,start,0,end,0,,:a.mp4", "./subfile,,start,0,end,0,,:a.mp4"},
    };
    for (const auto& c : paths)
        EXPECT_EQ(path_arg(c.page), c.arg) << c.page;
}

namespace {

std::string pcm(const std::vector<std::int16_t>& samples) {
    std::string bytes;
    for (auto s : samples) {
        auto u = static_cast<std::uint16_t>(s);
        bytes.push_back(static_cast<char>(u & 0xFF));
        bytes.push_back(static_cast<char>(u >> 8));
    }
    return bytes;
}

std::vector<float> reduce(const std::string& bytes, std::size_t piece) {
    WaveformReducer r(bytes.size());
    for (std::size_t at = 0; at < bytes.size(); at += piece)
        r.feed(std::string_view(bytes).substr(at, piece));
    return r.finish();
}

} // namespace

TEST(WaveformReducer, BucketsAndEdges) {
    // 512 bytes: one sample per bucket.
    std::vector<std::int16_t> ramp(256);
    for (int i = 0; i < 256; ++i)
        ramp[i] = static_cast<std::int16_t>(i % 2 ? -i * 100 : i * 100);
    auto one_each = reduce(pcm(ramp), 512);
    for (int i = 0; i < 256; ++i)
        EXPECT_FLOAT_EQ(one_each[i], static_cast<float>(i) / 255.0f);

    // A 513th byte changes nothing; neither do pieces that split samples.
    auto bytes = pcm(ramp);
    for (std::size_t piece : {1u, 3u, 511u})
        EXPECT_EQ(reduce(bytes + "\x7F", piece), one_each) << piece;

    // Fewer than 256 samples: all zero. Silence: all zero.
    EXPECT_EQ(reduce(pcm({32767, -32768}), 4), std::vector<float>(256, 0.0f));
    EXPECT_EQ(reduce(std::string(5000, '\0'), 77), std::vector<float>(256, 0.0f));

    // 256 * 3 + 2 samples: the last two never count; -32768 peaks at 32768.
    std::vector<std::int16_t> tail(256 * 3 + 2, 1000);
    tail[5] = -32768;
    tail[256 * 3] = 32767;
    tail[256 * 3 + 1] = 32767;
    auto v = reduce(pcm(tail), 100);
    EXPECT_FLOAT_EQ(v[1], 1.0f);
    EXPECT_FLOAT_EQ(v[0], 1000.0f / 32768.0f);
    EXPECT_FLOAT_EQ(v[255], 1000.0f / 32768.0f);
}
