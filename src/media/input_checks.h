#pragma once
// The checks every media job makes on its inputs before any helper runs.
#include <optional>
#include <string>

#include "common/result.h"

namespace kelbo::media {

// The path when it names an existing regular file (links followed).
Result<std::string> check_source_file(const std::string& path);
// The path when its folder part exists as a folder; the folder is never created.
Result<std::string> check_target_dir(const std::string& path);
// Refuses an output that would overwrite the source: the same spelling, or another spelling
// ("..", a link, a hard link) of the same file.
Status check_output_not_source(const std::string& source, const std::string& output);
// The checks of a job that reads one file and writes another: the source exists, the output's
// folder exists, and the output is not the source.
Status check_source_and_output(const std::string& source, const std::string& output);
// The longest time the probe can report: it counts in signed 64-bit microseconds, and so does
// the helper's "-ss". A later time is in no media.
inline constexpr double kLongestMediaSeconds = 9223372036854.775807;

// How far past a media's probed length a time still counts as its end: lengths are rounded,
// and the page's clock may run a little past the last frame.
inline constexpr double kEndSlackSeconds = 0.05;

// The effective end of a cut from `start` to `end` of media `duration` seconds long (0 when
// unknown); an end up to kEndSlackSeconds past the duration is pulled back to it.
Result<double> check_trim_range(double start, double end, double duration);

// The path without its last component ("" for a bare name); none for an empty path or a root.
std::optional<std::string> folder_part(const std::string& path);
// Equal as sequences of components: "/" and "\" both separate, repeated and trailing
// separators and inner "." are ignored, ".." is not resolved, a drive letter's case is not
// significant.
bool same_path_text(const std::string& a, const std::string& b);
// Two output paths that would be one file: the same spelling, the same existing file, or the
// same name in the same folder.
bool same_output_target(const std::string& a, const std::string& b);

} // namespace kelbo::media
