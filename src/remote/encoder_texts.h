#pragma once
// The encoder pipeline's texts as the session shows them in its last error.
#include <string_view>

namespace kelbo::remote::texts {

inline constexpr std::string_view kNoPictureYet =
    "暂无窗口画面（窗口可能已最小化），待画面恢复后自动重开编码器";
inline constexpr std::string_view kEncoderStartFailed = "启动内置编码器失败：{}";
inline constexpr std::string_view kNoInputPipe = "编码器无输入管道";
inline constexpr std::string_view kNoOutputPipe = "编码器无输出管道";
inline constexpr std::string_view kNoErrorPipe = "编码器无错误管道";
inline constexpr std::string_view kEncoderSaid = "编码器：{}";

} // namespace kelbo::remote::texts
