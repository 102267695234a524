#pragma once
// Every text the media commands show to the user, in one place.

namespace kelbo::media::texts {

// Input checks.
inline constexpr const char* kSourceMissing = "源文件不存在或已被移动";
inline constexpr const char* kTargetInvalid = "目标路径无效";
inline constexpr const char* kTargetDirMissing = "目标目录不存在";
inline constexpr const char* kOutputIsSource = "输出文件不能覆盖源文件";
inline constexpr const char* kTimeNotNumber = "截取时间必须是有效数字";
inline constexpr const char* kStartNegative = "开始时间不能小于 0";
inline constexpr const char* kEndNotAfterStart = "结束时间必须大于开始时间";
inline constexpr const char* kEndPastDuration = "结束时间超出媒体时长（{} 秒）";

// Helper runs.
inline constexpr const char* kStartFailed = "启动 {} 失败：{}";
inline constexpr const char* kProbeUnreadable = "解析媒体信息失败：{}";
inline constexpr const char* kFailedPrefix = "处理失败：";
inline constexpr const char* kUnknownError = "未知错误";
// A run that exits 0 but leaves nothing behind (a frame past the end, an empty cut).
inline constexpr const char* kNoOutput = "处理失败：没有生成输出文件";

// What the helper's error output says, by fragment of its lowercased text.
inline constexpr const char* kMissingFileOrDir = "找不到源文件或输出目录";
inline constexpr const char* kNoPermission = "没有文件读写权限，请检查目录是否被占用";
inline constexpr const char* kUnrecognisedFormat = "文件格式无法识别或已损坏";
inline constexpr const char* kNoUsableStream = "文件中没有可用的音轨或视频画面";
inline constexpr const char* kNothingToWrite = "没有可输出的媒体内容";

// Jobs.
inline constexpr const char* kNoAudioData = "没有音频数据";
inline constexpr const char* kCaptureTimeInvalid = "截取时间无效";
inline constexpr const char* kVideoWithoutAudio = "该视频没有音轨";
inline constexpr const char* kNoVideo = "文件不包含视频画面";
inline constexpr const char* kNothingToSeparate = "该文件没有音轨，无法分离";
inline constexpr const char* kSameOutputs = "视频与音频输出路径不能相同";
inline constexpr const char* kNoVideoDuration = "无法读取视频时长";
inline constexpr const char* kNoAudioTrack = "文件没有音轨";
inline constexpr const char* kNoAudioDuration = "无法读取音频时长";
inline constexpr const char* kRateOutOfRange = "倍速需在 0.1 ~ 4.0 之间";

} // namespace kelbo::media::texts
