#include "remote/h264_units.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/process.h"

namespace kelbo::remote {
namespace {

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

const Bytes k4{0, 0, 0, 1};
const Bytes k3{0, 0, 1};
const Bytes kSps{0x67, 0x42, 0xC0, 0x28};
const Bytes kSpsLevel31{0x67, 0x42, 0xC0, 0x1F};
const Bytes kPps{0x68, 0xCE, 0x3C, 0x80};
const Bytes kIdr{0x65, 0x88, 0x84, 0x21};
const Bytes kNext{0x41, 0x9A, 0x02, 0x03};
const std::string kRecord = "AULAKP/hAARnQsAoAQAEaM48gA==";

Bytes access_unit(bool key, std::initializer_list<Bytes> units) {
    Bytes out{static_cast<std::uint8_t>(key ? 1 : 0)};
    for (const auto& u : units) {
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(static_cast<std::uint8_t>(u.size() >> shift));
        out.insert(out.end(), u.begin(), u.end());
    }
    return out;
}

// Hands the stream over in chunks of `chunk_size` to a fresh state; all the items, in order.
template <class State>
std::vector<EncoderOutput> feed_in_chunks(
    const Bytes& stream, std::size_t chunk_size,
    std::vector<EncoderOutput> (*split)(State&, std::span<const std::uint8_t>)) {
    State state;
    std::vector<EncoderOutput> all;
    for (std::size_t at = 0; at < stream.size(); at += chunk_size) {
        std::size_t n = std::min(chunk_size, stream.size() - at);
        auto items = split(state, std::span(stream).subspan(at, n));
        all.insert(all.end(), items.begin(), items.end());
    }
    return all;
}

std::vector<EncoderOutput> feed(const Bytes& stream, std::size_t chunk_size) {
    return feed_in_chunks(stream, chunk_size, &split_h264_units);
}

std::vector<EncoderOutput> feed_whole(const Bytes& stream) {
    return feed(stream, stream.size());
}

struct StreamCase {
    const char* name;
    Bytes stream;
    std::vector<EncoderOutput> expected;
};

// A parameter set of `size` bytes with no start code or trailing zero inside.
Bytes parameter_set(std::uint8_t header, std::size_t size) {
    Bytes unit(size, 0x55);
    unit[0] = header;
    return unit;
}

std::vector<StreamCase> stream_cases() {
    const CodecConfig config{"avc1.42c028", kRecord};
    // The record gives each parameter set 16 bits of length.
    Bytes long_sps = parameter_set(0x67, 65536);
    long_sps[3] = 0x1F;
    const Bytes slice_a{0x41, 0x9A, 0x11}; // first_mb_in_slice 0
    const Bytes slice_b{0x41, 0x5A, 0x22}; // first_mb_in_slice not 0: same picture
    return {
        {"parameter sets, IDR, next picture pending",
         cat({k4, kSps, k4, kPps, k4, kIdr, k4, kNext, k4}),
         {config, AccessUnit{access_unit(true, {kIdr})}}},
        {"without the last start code only the configuration",
         cat({k4, kSps, k4, kPps, k4, kIdr, k4, kNext}),
         {config}},
        {"no start code after the IDR slice", cat({k4, kSps, k4, kPps, k4, kIdr}), {config}},
        {"three-byte start codes",
         cat({k3, kSps, k3, kPps, k3, kIdr, k3, kNext, k3}),
         {config, AccessUnit{access_unit(true, {kIdr})}}},
        {"two slices of one picture",
         cat({k4, slice_a, k4, slice_b, k4, kNext, k4}),
         {AccessUnit{access_unit(false, {slice_a, slice_b})}}},
        {"SEI and delimiter are dropped",
         cat({k4, Bytes{0x09, 0xF0}, k4, Bytes{0x06, 0x05, 0x01}, k4, kIdr, k4,
              Bytes{0x06, 0x05, 0x02}, k4, Bytes{0x09, 0xF0}, k4, kNext, k4}),
         {AccessUnit{access_unit(true, {kIdr})}}},
        {"bytes before the first start code are dropped",
         cat({Bytes{0x65, 0x88, 0x77}, k4, kIdr, k4, kNext, k4}),
         {AccessUnit{access_unit(true, {kIdr})}}},
        {"zero-only units and adjacent start codes yield nothing",
         cat({k4, Bytes{0, 0, 0}, k3, k3, k4, k4}),
         {}},
        {"repeated identical parameter sets give one configuration",
         cat({k4, kSps, k4, kPps, k4, kIdr, k4, kSps, k4, kPps, k4, kIdr, k4}),
         {config, AccessUnit{access_unit(true, {kIdr})}}},
        {"a different level gives a new configuration",
         cat({k4, kSps, k4, kPps, k4, kIdr, k4, kSpsLevel31, k4, kPps, k4, kIdr, k4}),
         // The new configuration is produced before the picture it follows is complete.
         {config, CodecConfig{"avc1.42c01f", "AULAH//hAARnQsAfAQAEaM48gA=="},
          AccessUnit{access_unit(true, {kIdr})}}},
        {"an SPS of three bytes sets no codec string",
         cat({k4, Bytes{0x67, 0x42, 0xC0}, k4, kPps, k4}),
         {}},
        {"a short SPS after a usable one produces nothing new",
         cat({k4, kSps, k4, kPps, k4, Bytes{0x67, 0x42}, k4, kPps, k4}),
         {config}},
        {"a slice before the parameter sets is framed all the same",
         cat({k4, kIdr, k4, kSps, k4, kPps, k4, kNext, k4}),
         {config, AccessUnit{access_unit(true, {kIdr})}}},
        {"an SPS of 65,536 bytes is refused, the last record stays",
         cat({k4, kSps, k4, kPps, k4, long_sps, k4, kPps, k4, kIdr, k4}),
         {config}},
        {"a PPS of 65,536 bytes is refused, the last record stays",
         cat({k4, kSps, k4, kPps, k4, parameter_set(0x68, 65536), k4, kIdr, k4}),
         {config}},
        {"a refused SPS leaves no record to make", cat({k4, long_sps, k4, kPps, k4}), {}},
        {"an IDR slice that continues a picture makes it a key picture",
         cat({k4, slice_a, k4, Bytes{0x65, 0x40, 0x01}, k4, kNext, k4}),
         {AccessUnit{access_unit(true, {slice_a, Bytes{0x65, 0x40, 0x01}})}}},
    };
}

TEST(H264Splitter, CutsStreamsIntoItems) {
    for (const auto& c : stream_cases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(feed_whole(c.stream), c.expected);
        // A chunk boundary anywhere, inside a start code or a unit, changes nothing.
        EXPECT_EQ(feed(c.stream, 1), c.expected);
        EXPECT_EQ(feed(c.stream, 2), c.expected);
        EXPECT_EQ(feed(c.stream, 5), c.expected);
    }
}

TEST(H264Splitter, KeepsTheUnfinishedUnitForTheNextChunk) {
    SplitterState state;
    auto first = split_h264_units(state, cat({k4, kIdr, k4, kNext}));
    ASSERT_EQ(first.size(), 0u);
    ASSERT_EQ(state.pending.size(), 1u);
    EXPECT_EQ(state.buffer, cat({k3, kNext}));
    auto second = split_h264_units(state, k4);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(std::get<AccessUnit>(second[0]).bytes, access_unit(true, {kIdr}));
    EXPECT_EQ(state.pending, std::vector<Bytes>{kNext});
    EXPECT_FALSE(state.key);
}

TEST(H264Splitter, DropsTheBufferOnlyPastTheCap) {
    SplitterState state;
    Bytes big(kStreamBufferCap, 0x55);
    big[0] = 0;
    big[1] = 0;
    big[2] = 1;
    big[3] = 0x65;
    EXPECT_TRUE(split_h264_units(state, big).empty());
    EXPECT_EQ(state.buffer.size(), kStreamBufferCap);
    EXPECT_TRUE(split_h264_units(state, Bytes{0x55}).empty());
    EXPECT_TRUE(state.buffer.empty());
    // The splitter goes on with the next start codes.
    auto items = split_h264_units(state, cat({k4, kIdr, k4, kNext, k4}));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(std::get<AccessUnit>(items[0]).bytes, access_unit(true, {kIdr}));
}

TEST(H264Splitter, Base64MatchesTheStandardVectors) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"\xff\xfe\xfd", "//79"},
    };
    for (const auto& [in, out] : cases) {
        Bytes bytes(in.begin(), in.end());
        EXPECT_EQ(base64_encode(bytes), out) << in;
    }
}

// ---- the encoder's FLV framing ----

void put_be(Bytes& out, std::size_t value, int bytes) {
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

Bytes flv_header() {
    return {'F', 'L', 'V', 1, 1, 0, 0, 0, 9, 0, 0, 0, 0};
}

Bytes flv_tag(std::uint8_t type, const Bytes& body) {
    Bytes out{type};
    put_be(out, body.size(), 3);
    out.insert(out.end(), {0, 0, 0, 0, 0, 0, 0}); // time stamp and stream id
    out.insert(out.end(), body.begin(), body.end());
    put_be(out, body.size() + 11, 4);
    return out;
}

Bytes avc_record(const Bytes& sps, const Bytes& pps) {
    Bytes r{1, sps[1], sps[2], sps[3], 0xFF, 0xE1};
    put_be(r, sps.size(), 2);
    r.insert(r.end(), sps.begin(), sps.end());
    r.push_back(1);
    put_be(r, pps.size(), 2);
    r.insert(r.end(), pps.begin(), pps.end());
    return r;
}

Bytes video_tag(bool key, std::uint8_t packet_type, const Bytes& payload) {
    Bytes body{static_cast<std::uint8_t>((key ? 0x10 : 0x20) | 7), packet_type, 0, 0, 0};
    body.insert(body.end(), payload.begin(), payload.end());
    return flv_tag(9, body);
}

Bytes picture_tag(bool key, std::initializer_list<Bytes> units) {
    Bytes payload;
    for (const auto& u : units) {
        put_be(payload, u.size(), 4);
        payload.insert(payload.end(), u.begin(), u.end());
    }
    return video_tag(key, 1, payload);
}

std::vector<EncoderOutput> feed_flv(const Bytes& stream, std::size_t chunk_size) {
    return feed_in_chunks(stream, chunk_size, &split_encoder_stream);
}

TEST(EncoderStream, EveryPictureGoesOutWithItsOwnTag) {
    const CodecConfig config{"avc1.42c028", kRecord};
    const Bytes script = flv_tag(18, Bytes{2, 0, 10, 'o', 'n', 'M', 'e', 't', 'a', 'D', 'a', 't', 'a'});
    const Bytes sequence_header = video_tag(true, 0, avc_record(kSps, kPps));
    const Bytes slice_b{0x41, 0x5A, 0x22}; // first_mb_in_slice not 0: same picture
    struct Case {
        const char* name;
        Bytes stream;
        std::vector<EncoderOutput> expected;
    };
    const Case cases[] = {
        {"configuration record, then each picture at its tag's end",
         cat({flv_header(), script, sequence_header, picture_tag(true, {kIdr}),
              picture_tag(false, {kNext})}),
         {config, AccessUnit{access_unit(true, {kIdr})}, AccessUnit{access_unit(false, {kNext})}}},
        {"parameter sets repeated in the picture give no second configuration",
         cat({flv_header(), sequence_header, picture_tag(true, {kSps, kPps, Bytes{0x06, 0x05}, kIdr})}),
         {config, AccessUnit{access_unit(true, {kIdr})}}},
        {"in-band parameter sets alone configure",
         cat({flv_header(), picture_tag(true, {kSps, kPps, kIdr})}),
         {config, AccessUnit{access_unit(true, {kIdr})}}},
        {"two slices of one picture in one tag",
         cat({flv_header(), picture_tag(false, {kNext, slice_b})}),
         {AccessUnit{access_unit(false, {kNext, slice_b})}}},
        {"a length past the tag's end keeps the units before it",
         cat({flv_header(), video_tag(false, 1, cat({Bytes{0, 0, 0, 4}, kNext, Bytes{0, 0, 1, 0}, kIdr})),
              picture_tag(false, {kNext})}),
         {AccessUnit{access_unit(false, {kNext})}, AccessUnit{access_unit(false, {kNext})}}},
        {"end of sequence, audio and other codecs are skipped",
         cat({flv_header(), video_tag(true, 2, {}), flv_tag(8, Bytes{0xAF, 1, 2}),
              flv_tag(9, Bytes{0x12, 1, 0, 0, 0, 0, 0, 0, 4, 0x65, 1, 2, 3}),
              picture_tag(false, {kNext})}),
         {AccessUnit{access_unit(false, {kNext})}}},
        {"not an FLV stream gives nothing",
         cat({k4, kSps, k4, kPps, k4, kIdr, k4, kNext, k4}),
         {}},
        {"a picture whose tag is not complete yet waits",
         [&] {
             Bytes s = cat({flv_header(), picture_tag(true, {kIdr}), picture_tag(false, {kNext})});
             s.pop_back();
             return s;
         }(),
         {AccessUnit{access_unit(true, {kIdr})}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(feed_flv(c.stream, c.stream.size()), c.expected);
        EXPECT_EQ(feed_flv(c.stream, 1), c.expected);
        EXPECT_EQ(feed_flv(c.stream, 7), c.expected);
    }
}

// 65,535 bytes is the longest parameter set the record's 16-bit length holds; one byte more and
// the set is refused, leaving the record as it was.
TEST(H264Splitter, ParameterSetsUpToSixteenBitsOfLength) {
    for (bool long_sps : {true, false}) {
        SCOPED_TRACE(long_sps ? "SPS" : "PPS");
        const std::uint8_t header = long_sps ? 0x67 : 0x68;
        Bytes longest = parameter_set(header, 65535);
        if (long_sps)
            std::copy(kSps.begin(), kSps.end(), longest.begin());
        const Bytes& sps = long_sps ? longest : kSps;
        const Bytes& pps = long_sps ? kPps : longest;
        SplitterState state;
        const std::vector<EncoderOutput> expected = {
            CodecConfig{"avc1.42c028", base64_encode(avc_record(sps, pps))}};
        EXPECT_EQ(split_h264_units(state, cat({k4, sps, k4, pps, k4})), expected);

        Bytes too_long = longest;
        too_long.push_back(0x55);
        EXPECT_TRUE(split_h264_units(state, cat({too_long, k4})).empty());
        EXPECT_EQ(long_sps ? state.sps : state.pps, longest);
    }
}

TEST(EncoderStream, SkipsATagPastTheCapAndGoesOn) {
    EncoderStreamState state;
    ASSERT_TRUE(split_encoder_stream(state, flv_header()).empty());
    // A tag that says it is larger than the cap: its bytes are dropped as they come.
    Bytes head{9};
    put_be(head, kStreamBufferCap, 3);
    head.insert(head.end(), {0, 0, 0, 0, 0, 0, 0});
    EXPECT_TRUE(split_encoder_stream(state, head).empty());
    Bytes filler(kStreamBufferCap / 2, 0x55);
    EXPECT_TRUE(split_encoder_stream(state, filler).empty());
    EXPECT_LT(state.buffer.size(), 64u) << "the oversized tag is never held";
    filler.resize(kStreamBufferCap - filler.size() + 4, 0x55); // its rest and its trailer
    EXPECT_TRUE(split_encoder_stream(state, filler).empty());
    auto items = split_encoder_stream(state, picture_tag(false, {kNext}));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(std::get<AccessUnit>(items[0]).bytes, access_unit(false, {kNext}));
}

TEST(H264Splitter, EndPictureCompletesTheLastUnit) {
    SplitterState state;
    auto items = split_h264_units(state, cat({k4, kSps, k4, kPps, k4, kIdr, Bytes{0, 0}}));
    ASSERT_EQ(items.size(), 1u) << "the configuration";
    end_picture(state, items);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(std::get<AccessUnit>(items[1]).bytes, access_unit(true, {kIdr}));
    EXPECT_TRUE(state.buffer.empty());
    EXPECT_TRUE(state.pending.empty());
    // Nothing pending: nothing more.
    end_picture(state, items);
    EXPECT_EQ(items.size(), 2u);
}

// ---- a real stream from the system's ffmpeg ----

struct Unit {
    std::uint8_t type;
    Bytes bytes;
};

// Parses an access-unit message back into its key flag and units; fails the test when its
// lengths do not add up.
std::pair<bool, std::vector<Bytes>> parse_access_unit(const Bytes& m) {
    std::vector<Bytes> units;
    EXPECT_FALSE(m.empty());
    std::size_t at = 1;
    while (at < m.size()) {
        EXPECT_LE(at + 4, m.size());
        if (at + 4 > m.size())
            break;
        std::size_t n = (std::size_t{m[at]} << 24) | (std::size_t{m[at + 1]} << 16) |
                        (std::size_t{m[at + 2]} << 8) | m[at + 3];
        at += 4;
        EXPECT_LE(at + n, m.size());
        if (at + n > m.size())
            break;
        units.emplace_back(m.begin() + static_cast<std::ptrdiff_t>(at),
                           m.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
    }
    return {m[0] == 1, units};
}

Bytes ffmpeg_stream(int frames, int gop, const char* format = "h264") {
    std::vector<std::string> args{"-hide_banner",
                                                         "-loglevel",
                                                         "error",
                                                         "-f",
                                                         "lavfi",
                                                         "-i",
                                                         "testsrc=size=320x240:rate=10",
                                                         "-frames:v",
                                                         std::to_string(frames),
                                                         "-c:v",
                                                         "libx264",
                                                         "-preset",
                                                         "ultrafast",
                                                         "-tune",
                                                         "zerolatency",
                                                         "-profile:v",
                                                         "baseline",
                                                         "-level:v",
                                                         "4.0",
                                                         "-pix_fmt",
                                                         "yuv420p",
                                                         "-g",
                                                         std::to_string(gop),
                                                         "-sc_threshold",
                                                         "0",
                                                         "-x264-params",
                                                         "slices=1:repeat-headers=1",
                                                         "-f",
                                                         format};
    if (std::string_view(format) == "flv")
        args.insert(args.end(), {"-flvflags", "no_duration_filesize"});
    args.push_back("-");
    auto out = platform::run_process("/usr/bin/ffmpeg", args);
    EXPECT_TRUE(out.has_value()) << out.error();
    if (!out)
        return {};
    EXPECT_EQ(out->exit_code, 0) << out->stderr_bytes;
    return Bytes(out->stdout_bytes.begin(), out->stdout_bytes.end());
}

TEST(H264Splitter, FramesARealEncoderStream) {
    const int frames = 10, gop = 5;
    Bytes stream = ffmpeg_stream(frames, gop);
    ASSERT_FALSE(stream.empty());

    // The SPS as the stream carries it, found independently of the splitter.
    std::optional<Bytes> sps_head;
    for (std::size_t i = 0; i + 7 <= stream.size(); ++i)
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1 &&
            (stream[i + 3] & 0x1F) == 7) {
            sps_head = Bytes(stream.begin() + static_cast<std::ptrdiff_t>(i + 3),
                             stream.begin() + static_cast<std::ptrdiff_t>(i + 7));
            break;
        }
    ASSERT_TRUE(sps_head);
    char expected_codec[16];
    std::snprintf(expected_codec, sizeof expected_codec, "avc1.%02x%02x%02x", (*sps_head)[1],
                  (*sps_head)[2], (*sps_head)[3]);
    EXPECT_EQ((*sps_head)[1], 0x42); // baseline

    auto items = feed(stream, 8192);
    EXPECT_EQ(feed(stream, 1), items);
    EXPECT_EQ(feed_whole(stream), items);

    ASSERT_FALSE(items.empty());
    const auto* config = std::get_if<CodecConfig>(&items[0]);
    ASSERT_NE(config, nullptr) << "the configuration comes first";
    EXPECT_EQ(config->codec, expected_codec);
    EXPECT_EQ(config->description.substr(0, 2), "AU"); // version 1, profile 0x42

    std::vector<bool> keys;
    for (std::size_t i = 1; i < items.size(); ++i) {
        const auto* au = std::get_if<AccessUnit>(&items[i]);
        ASSERT_NE(au, nullptr) << "identical parameter sets give one configuration";
        auto [key, units] = parse_access_unit(au->bytes);
        // With zero-latency tuning x264 cuts a picture into one slice per thread.
        ASSERT_FALSE(units.empty());
        std::uint8_t type = units[0][0] & 0x1F;
        EXPECT_TRUE(type == 1 || type == 5);
        EXPECT_EQ(key, type == 5);
        for (std::size_t u = 0; u < units.size(); ++u) {
            EXPECT_EQ(units[u][0] & 0x1F, type);
            EXPECT_EQ((units[u][1] & 0x80) != 0, u == 0) << "only the first slice opens it";
            EXPECT_NE(units[u].back(), 0) << "trailing zeros are not part of a unit";
        }
        keys.push_back(key);
    }
    // The last picture waits for a next one that never comes.
    ASSERT_EQ(keys.size(), static_cast<std::size_t>(frames - 1));
    for (std::size_t i = 0; i < keys.size(); ++i)
        EXPECT_EQ(keys[i], i % gop == 0) << "picture " << i;

    // The same pictures in the encoder's FLV framing: the same items, and the last picture too.
    Bytes flv = ffmpeg_stream(frames, gop, "flv");
    ASSERT_FALSE(flv.empty());
    auto framed = feed_flv(flv, 8192);
    EXPECT_EQ(feed_flv(flv, 1), framed);
    ASSERT_EQ(framed.size(), items.size() + 1);
    EXPECT_EQ(std::vector<EncoderOutput>(framed.begin(), framed.end() - 1), items);
    const auto* last = std::get_if<AccessUnit>(&framed.back());
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->bytes[0], (frames - 1) % gop == 0 ? 1 : 0);
}

} // namespace
} // namespace kelbo::remote
