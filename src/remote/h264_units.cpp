#include "remote/h264_units.h"

#include <algorithm>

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

void handle_unit(SplitterState& state, Bytes unit, std::vector<EncoderOutput>& items) {
    std::uint8_t type = unit[0] & 0x1F;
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
