#pragma once
// The texts of the window capture that the remote status shows.

namespace kelbo::remote::texts {

inline constexpr const char* kCaptureStartFailed = "启动窗口采集失败：{}";

} // namespace kelbo::remote::texts
