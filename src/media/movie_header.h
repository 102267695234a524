#pragma once
// The duration that an ISO media file (MP4, MOV) states in its movie header, read without a
// helper run.
#include <optional>
#include <string>

namespace kelbo::media {

// The movie header's duration in seconds, at the microsecond precision the probe reports (the
// probe takes a plain file's duration from this very header). None unless the file is a plain,
// unfragmented one: it starts with its file-type box, its top-level boxes fit the file, and its
// movie box holds a movie header with a timescale and a duration and at least one track. For
// any other file the caller asks the probe.
std::optional<double> movie_header_duration(const std::string& path);

} // namespace kelbo::media
