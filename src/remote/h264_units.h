#pragma once
// Cutting the encoder's H.264 into what the phone is sent: the codec configuration (codec string
// and Base64 AVCDecoderConfigurationRecord) and one message per coded picture,
// [key flag][4-byte big-endian length][NAL unit]... with slices only.
//
// The encoder writes its H.264 in FLV tags, one coded picture per video tag: a picture is then
// known to be whole as soon as its tag is, instead of when the next picture begins (in a bare
// Annex B stream, a unit ends only at the next start code, which holds every picture back by one
// frame period). Each tag's units go through the Annex B splitter, which is then told that the
// picture has ended.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace kelbo::remote {

using Bytes = std::vector<std::uint8_t>;

struct CodecConfig {
    std::string codec;       // "avc1." and SPS bytes 1..3 in lowercase hexadecimal
    std::string description; // the decoder configuration record in Base64
    bool operator==(const CodecConfig&) const = default;
};

struct AccessUnit {
    Bytes bytes; // the whole binary message: first byte 1 for an IDR picture, else 0
    bool operator==(const AccessUnit&) const = default;
};

using EncoderOutput = std::variant<CodecConfig, AccessUnit>;

// Above this many buffered bytes without a complete unit, the buffer is dropped.
inline constexpr std::size_t kStreamBufferCap = 8 * 1024 * 1024;

// One per encoder process; a restarted encoder starts with a fresh one.
struct SplitterState {
    Bytes buffer; // after each cut it starts with the last start code seen
    std::vector<Bytes> pending;
    bool key = false;
    std::optional<std::string> codec;
    std::optional<Bytes> sps;
    std::optional<Bytes> pps;
    std::string last_description;

    // Where the next scan of `buffer` resumes, and the start code already found before it, so
    // that a long unit arriving in many chunks is not scanned again from its beginning.
    std::size_t scan_from = 0;
    std::optional<std::size_t> first_start;
};

// Handles one chunk of the stream; answers the items it completed, in order. Never fails:
// malformed input yields fewer items or none.
std::vector<EncoderOutput> split_h264_units(SplitterState& state,
                                            std::span<const std::uint8_t> chunk);

// The picture being collected is whole: the unit after the last start code is complete, and
// the picture goes out at once.
void end_picture(SplitterState& state, std::vector<EncoderOutput>& items);

// One per encoder process, as the splitter's state.
struct EncoderStreamState {
    Bytes buffer; // bytes of the FLV stream not yet taken as whole tags
    bool header_read = false;
    bool unusable = false;    // not an FLV stream: nothing of it is used
    std::size_t skipping = 0; // bytes still to drop of a tag larger than the buffer cap
    std::size_t length_size = 4; // of the NAL unit lengths, as the configuration record says
    SplitterState units;
};

// Handles one chunk of the encoder's FLV output; answers the items it completed, in order.
// Never fails: malformed input yields fewer items or none.
std::vector<EncoderOutput> split_encoder_stream(EncoderStreamState& state,
                                                std::span<const std::uint8_t> chunk);

// Appends a codec configuration when the stored SPS and PPS give a record other than the one
// produced last.
void build_avc_config(SplitterState& state, std::vector<EncoderOutput>& items);

// Standard Base64 with "=" padding, on one line.
std::string base64_encode(std::span<const std::uint8_t> bytes);

} // namespace kelbo::remote
