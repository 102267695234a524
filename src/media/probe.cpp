#include "media/probe.h"

#include <charconv>
#include <cmath>
#include <optional>

#include <nlohmann/json.hpp>

#include "common/text_format.h"
#include "media/failure_message.h"
#include "media/input_checks.h"
#include "media/media_texts.h"
#include "media/sidecar_run.h"
#include "media/utf8_text.h"
#include "platform/process.h"

namespace kelbo::media {

namespace {

using nlohmann::json;

// A whole decimal text: optional sign, digits, optional fraction and exponent, no blanks.
std::optional<double> read_decimal(std::string_view text) {
    if (!text.empty() && text[0] == '+')
        text.remove_prefix(1);
    if (text.empty() || text[0] == '+')
        return std::nullopt;
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// A duration member that gives a finite number above 0.
std::optional<double> usable_seconds(const json& value) {
    std::optional<double> seconds;
    if (value.is_number())
        seconds = value.get<double>();
    if (value.is_string())
        seconds = read_decimal(value.get_ref<const std::string&>());
    if (seconds && std::isfinite(*seconds) && *seconds > 0)
        return seconds;
    return std::nullopt;
}

std::optional<double> member_seconds(const json& object, const char* key) {
    if (!object.is_object())
        return std::nullopt;
    auto it = object.find(key);
    return it == object.end() ? std::nullopt : usable_seconds(*it);
}

bool is_cover_picture(const json& stream) {
    auto disposition = stream.find("disposition");
    if (disposition == stream.end() || !disposition->is_object())
        return false;
    auto pic = disposition->find("attached_pic");
    if (pic == disposition->end())
        return false;
    if (pic->is_boolean())
        return pic->get<bool>();
    if (pic->is_number_unsigned())
        return pic->get<std::uint64_t>() > 0;
    if (pic->is_number_integer())
        return pic->get<std::int64_t>() > 0;
    return false;
}

bool has_codec_type(const json& stream, std::string_view type) {
    auto it = stream.find("codec_type");
    return it != stream.end() && it->is_string() && it->get_ref<const std::string&>() == type;
}

} // namespace

Result<ProbeResult> parse_probe_output(std::string_view json_text) {
    json root;
    try {
        root = json::parse(json_text);
    } catch (const json::exception& e) {
        return fail(format_text(texts::kProbeUnreadable, e.what()));
    }
    static const json kNoStreams = json::array();
    const json* streams = &kNoStreams;
    if (root.is_object()) {
        auto it = root.find("streams");
        if (it != root.end() && it->is_array())
            streams = &*it;
    }

    ProbeResult result;
    std::optional<double> duration;
    if (root.is_object())
        if (auto format = root.find("format"); format != root.end())
            duration = member_seconds(*format, "duration");
    for (const json& stream : *streams) {
        if (!stream.is_object())
            continue;
        if (has_codec_type(stream, "video") && !is_cover_picture(stream))
            result.hasVideo = true;
        if (has_codec_type(stream, "audio"))
            result.hasAudio = true;
    }
    if (!duration) {
        for (const json& stream : *streams) {
            auto seconds = member_seconds(stream, "duration");
            if (seconds && (!duration || *seconds > *duration))
                duration = seconds;
        }
    }
    result.durationSec = duration.value_or(0.0);
    return result;
}

Result<ProbeResult> probe_media(const std::string& path) {
    if (auto ok = check_source_file(path); !ok)
        return fail(ok.error());
    auto ffprobe = find_sidecar("ffprobe");
    if (!ffprobe)
        return fail(ffprobe.error());
    auto out = platform::run_process(*ffprobe, {"-v", "error", "-print_format", "json",
                                                "-show_format", "-show_streams", path_arg(path)});
    if (!out)
        return fail(format_text(texts::kStartFailed, "ffprobe", out.error()));
    if (out->exit_code != 0)
        return fail(ffmpeg_failure_message(decode_utf8_lossy(out->stderr_bytes)));
    return parse_probe_output(out->stdout_bytes);
}

Result<ProbeResult> media_probe(const std::string& path) {
    return probe_media(path);
}

Result<ProbeResult> probe_for_output(const std::string& src, const std::string& dst) {
    if (auto ok = check_source_and_output(src, dst); !ok)
        return fail(ok.error());
    return probe_media(src);
}

} // namespace kelbo::media
