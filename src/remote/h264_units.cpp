#include "remote/h264_units.h"

#include <algorithm>

#include "common/big_endian.h"

namespace kelbo::remote {

namespace {

constexpr std::uint8_t kSliceNonIdr = 1;
constexpr std::uint8_t kSliceIdr = 5;
constexpr std::uint8_t kSps = 7;
constexpr std::uint8_t kPps = 8;

void put_u32(Bytes& out, std::size_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void emit_access_unit(SplitterState& state, std::vector<EncoderOutput>& items) {
    Bytes message;
    message.reserve(1024);
    message.push_back(state.key ? 1 : 0);
    for (const auto& unit : state.pending) {
        put_u32(message, unit.size());
        message.insert(message.end(), unit.begin(), unit.end());
    }
    items.push_back(AccessUnit{std::move(message)});
    state.pending.clear();
    state.key = false;
}

// The configuration record gives a parameter set 16 bits of length.
bool fits_record(const Bytes& parameter_set) {
    return parameter_set.size() <= 0xFFFF;
}

void handle_unit(SplitterState& state, Bytes unit, std::vector<EncoderOutput>& items) {
    std::uint8_t type = unit[0] & 0x1F;
    // A parameter set the record cannot hold is refused whole: the last usable pair and the
    // record made from it stay, rather than a record whose length has wrapped.
    if ((type == kSps || type == kPps) && !fits_record(unit))
        return;
    switch (type) {
    case kSliceNonIdr:
    case kSliceIdr:
        // first_mb_in_slice is 0 (its Exp-Golomb code is the single bit 1): a new picture.
        if (unit.size() >= 2 && (unit[1] & 0x80) != 0) {
            if (!state.pending.empty())
                emit_access_unit(state, items);
            state.key = type == kSliceIdr;
        }
        if (type == kSliceIdr)
            state.key = true;
        state.pending.push_back(std::move(unit));
        break;
    case kSps: {
        if (unit.size() > 3) {
            static constexpr char kHex[] = "0123456789abcdef";
            std::string codec = "avc1.";
            for (std::size_t i = 1; i <= 3; ++i) {
                codec.push_back(kHex[unit[i] >> 4]);
                codec.push_back(kHex[unit[i] & 0x0F]);
            }
            state.codec = std::move(codec);
        }
        state.sps = std::move(unit);
        build_avc_config(state, items);
        break;
    }
    case kPps:
        state.pps = std::move(unit);
        build_avc_config(state, items);
        break;
    default:
        break;
    }
}

} // namespace

std::vector<EncoderOutput> split_h264_units(SplitterState& state,
                                            std::span<const std::uint8_t> chunk) {
    std::vector<EncoderOutput> items;
    Bytes& buf = state.buffer;
    buf.insert(buf.end(), chunk.begin(), chunk.end());

    std::vector<std::size_t> starts;
    if (state.first_start)
        starts.push_back(*state.first_start);
    std::size_t p = state.scan_from;
    while (p + 3 <= buf.size()) {
        if (buf[p] == 0 && buf[p + 1] == 0 && buf[p + 2] == 1) {
            starts.push_back(p);
            p += 3;
        } else {
            ++p;
        }
    }

    if (starts.size() < 2) {
        if (buf.size() > kStreamBufferCap) {
            buf.clear();
            state.scan_from = 0;
            state.first_start.reset();
        } else {
            // The last two bytes may begin a start code that the next chunk completes.
            state.scan_from = p;
            state.first_start = starts.empty() ? std::nullopt : std::optional(starts[0]);
        }
        return items;
    }

    for (std::size_t i = 0; i + 1 < starts.size(); ++i) {
        std::size_t begin = starts[i] + 3;
        std::size_t end = starts[i + 1];
        // Trailing zeros include the first byte of a four-byte start code that follows.
        while (end > begin && buf[end - 1] == 0)
            --end;
        if (end == begin)
            continue;
        handle_unit(state,
                    Bytes(buf.begin() + static_cast<std::ptrdiff_t>(begin),
                          buf.begin() + static_cast<std::ptrdiff_t>(end)),
                    items);
    }

    std::size_t last = starts.back();
    buf.erase(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(last));
    state.first_start = 0;
    state.scan_from = std::max<std::size_t>(3, p - last);
    return items;
}

void end_picture(SplitterState& state, std::vector<EncoderOutput>& items) {
    Bytes& buf = state.buffer;
    if (state.first_start && buf.size() > *state.first_start + 3) {
        std::size_t begin = *state.first_start + 3;
        std::size_t end = buf.size();
        while (end > begin && buf[end - 1] == 0)
            --end;
        if (end > begin)
            handle_unit(state,
                        Bytes(buf.begin() + static_cast<std::ptrdiff_t>(begin),
                              buf.begin() + static_cast<std::ptrdiff_t>(end)),
                        items);
    }
    buf.clear();
    state.scan_from = 0;
    state.first_start.reset();
    if (!state.pending.empty())
        emit_access_unit(state, items);
}

namespace {

constexpr std::size_t kFlvHeaderMin = 9;
constexpr std::size_t kFlvTagHeader = 11;
constexpr std::size_t kFlvTagTrailer = 4; // the previous-tag size that follows every tag
constexpr std::uint8_t kFlvVideoTag = 9;
constexpr std::uint8_t kFlvCodecAvc = 7;
constexpr std::uint8_t kAvcSequenceHeader = 0;
constexpr std::uint8_t kAvcNalUnits = 1;

void append_unit(Bytes& annex_b, const std::uint8_t* unit, std::size_t size) {
    static constexpr std::uint8_t kStartCode[] = {0, 0, 0, 1};
    annex_b.insert(annex_b.end(), std::begin(kStartCode), std::end(kStartCode));
    annex_b.insert(annex_b.end(), unit, unit + size);
}

// The parameter sets of an AVCDecoderConfigurationRecord, as Annex B units; none when it is
// malformed. Also takes the length size the following pictures use.
Bytes record_units(EncoderStreamState& state, std::span<const std::uint8_t> record) {
    Bytes units;
    if (record.size() < 6)
        return units;
    std::size_t length_size = (record[4] & 0x03) + 1;
    std::size_t at = 5;
    for (int kind = 0; kind < 2; ++kind) {
        if (at >= record.size())
            return {};
        std::size_t count = kind == 0 ? record[at] & 0x1F : record[at];
        ++at;
        for (std::size_t i = 0; i < count; ++i) {
            if (at + 2 > record.size())
                return {};
            std::size_t size = read_big_endian(record.data() + at, 2);
            at += 2;
            if (size == 0 || at + size > record.size())
                return {};
            append_unit(units, record.data() + at, size);
            at += size;
        }
    }
    state.length_size = length_size;
    return units;
}

// The NAL units of one picture, as Annex B; the units before a malformed length are kept.
Bytes picture_units(const EncoderStreamState& state, std::span<const std::uint8_t> payload) {
    Bytes units;
    units.reserve(payload.size() + 64);
    const std::size_t n = state.length_size;
    for (std::size_t at = 0; at + n <= payload.size();) {
        std::size_t size = read_big_endian(payload.data() + at, n);
        at += n;
        if (size > payload.size() - at)
            break;
        if (size > 0)
            append_unit(units, payload.data() + at, size);
        at += size;
    }
    return units;
}

void handle_video_tag(EncoderStreamState& state, std::span<const std::uint8_t> body,
                      std::vector<EncoderOutput>& items) {
    // [frame type | codec id][AVC packet type][composition time, 3 bytes][payload]
    if (body.size() < 5 || (body[0] & 0x0F) != kFlvCodecAvc)
        return;
    const auto payload = body.subspan(5);
    Bytes units;
    if (body[1] == kAvcSequenceHeader)
        units = record_units(state, payload);
    else if (body[1] == kAvcNalUnits)
        units = picture_units(state, payload);
    else
        return; // end of sequence
    for (auto& item : split_h264_units(state.units, units))
        items.push_back(std::move(item));
    end_picture(state.units, items);
}

} // namespace

std::vector<EncoderOutput> split_encoder_stream(EncoderStreamState& state,
                                                std::span<const std::uint8_t> chunk) {
    std::vector<EncoderOutput> items;
    if (state.unusable)
        return items;
    if (state.skipping > 0) {
        std::size_t dropped = std::min(state.skipping, chunk.size());
        state.skipping -= dropped;
        chunk = chunk.subspan(dropped);
    }
    Bytes& buf = state.buffer;
    buf.insert(buf.end(), chunk.begin(), chunk.end());
    std::size_t at = 0;
    if (!state.header_read) {
        if (buf.size() < kFlvHeaderMin)
            return items;
        if (buf[0] != 'F' || buf[1] != 'L' || buf[2] != 'V') {
            state.unusable = true;
            buf.clear();
            return items;
        }
        std::size_t header = read_big_endian(buf.data() + 5, 4);
        if (header < kFlvHeaderMin || header > kStreamBufferCap) {
            state.unusable = true;
            buf.clear();
            return items;
        }
        if (buf.size() < header + kFlvTagTrailer)
            return items;
        at = header + kFlvTagTrailer;
        state.header_read = true;
    }
    while (buf.size() - at >= kFlvTagHeader) {
        const std::size_t size = read_big_endian(buf.data() + at + 1, 3);
        const std::size_t whole = kFlvTagHeader + size + kFlvTagTrailer;
        if (whole > kStreamBufferCap) {
            // Dropped unread, as the splitter drops an overlong unit.
            std::size_t have = buf.size() - at;
            state.skipping = whole > have ? whole - have : 0;
            at += std::min(whole, have);
            continue;
        }
        if (buf.size() - at < whole)
            break;
        if (buf[at] == kFlvVideoTag)
            handle_video_tag(state, std::span(buf).subspan(at + kFlvTagHeader, size), items);
        at += whole;
    }
    buf.erase(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(at));
    return items;
}

void build_avc_config(SplitterState& state, std::vector<EncoderOutput>& items) {
    if (!state.codec || !state.sps || !state.pps || state.sps->size() < 4)
        return;
    const Bytes& sps = *state.sps;
    const Bytes& pps = *state.pps;
    Bytes record;
    record.reserve(11 + sps.size() + pps.size());
    record.push_back(1);
    record.push_back(sps[1]);
    record.push_back(sps[2]);
    record.push_back(sps[3]);
    record.push_back(0xFF);
    record.push_back(0xE1);
    record.push_back(static_cast<std::uint8_t>(sps.size() >> 8));
    record.push_back(static_cast<std::uint8_t>(sps.size()));
    record.insert(record.end(), sps.begin(), sps.end());
    record.push_back(1);
    record.push_back(static_cast<std::uint8_t>(pps.size() >> 8));
    record.push_back(static_cast<std::uint8_t>(pps.size()));
    record.insert(record.end(), pps.begin(), pps.end());

    std::string description = base64_encode(record);
    if (description == state.last_description)
        return;
    state.last_description = description;
    items.push_back(CodecConfig{*state.codec, std::move(description)});
}

std::string base64_encode(std::span<const std::uint8_t> bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        for (int shift = 18; shift >= 0; shift -= 6)
            out.push_back(kAlphabet[(v >> shift) & 0x3F]);
    }
    std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        std::uint32_t v = bytes[i] << 16;
        if (rest == 2)
            v |= bytes[i + 1] << 8;
        out.push_back(kAlphabet[(v >> 18) & 0x3F]);
        out.push_back(kAlphabet[(v >> 12) & 0x3F]);
        out.push_back(rest == 2 ? kAlphabet[(v >> 6) & 0x3F] : '=');
        out.push_back('=');
    }
    return out;
}

} // namespace kelbo::remote
