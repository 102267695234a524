#pragma once
// What an ISO media file (MP4, MOV) states in its movie box, read without a helper run.
#include <optional>
#include <string>

namespace kelbo::media {

struct MovieHeader {
    double durationSec = 0;
    bool hasVideo = false; // a track whose handler is "vide"
    bool hasAudio = false; // a track whose handler is "soun"
};

// The movie header's duration as movie_header_duration gives it, and the kinds of its tracks by
// their media handlers, for the same plain files.
std::optional<MovieHeader> read_movie_header(const std::string& path);

// The movie header's duration in seconds, at the microsecond precision the probe reports (the
// probe takes a plain file's duration from this very header). None unless the file is a plain,
// unfragmented one: it starts with its file-type box, its top-level boxes fit the file, and its
// movie box holds a movie header with a timescale and a duration that fits in the probe's
// signed 64-bit microseconds, and at least one track. For any other file the caller asks the
// probe.
std::optional<double> movie_header_duration(const std::string& path);

} // namespace kelbo::media
