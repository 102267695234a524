#pragma once
// One JPEG picture of the latest frame, made by a short-lived ffmpeg process: 1,000 pixels
// wide, the height in proportion, at most 3 s. For the session's JPEG mode, which sends it as
// the byte 2 followed by the file.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "remote/h264_encoder.h"

namespace kelbo::remote {

// The helper's arguments (after the program) for a picture of `size`.
std::vector<std::string> snapshot_arguments(StreamSize size);

// The bytes of one JPEG file; none when there is no picture yet, the helper could not run,
// wrote nothing, or took longer than the time limit (its process is killed then). A failure is
// reported to nobody: the session tries again on its next tick.
inline constexpr std::chrono::milliseconds kSnapshotTimeLimit{3000};

boost::asio::awaitable<std::optional<Bytes>>
jpeg_snapshot(std::filesystem::path ffmpeg, PictureSource pictures,
              std::chrono::milliseconds time_limit = kSnapshotTimeLimit);

} // namespace kelbo::remote
