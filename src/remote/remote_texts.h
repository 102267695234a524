#pragma once
// The remote commands' and the relay session's texts, as the page shows them.
#include <string_view>

namespace kelbo::remote::texts {

inline constexpr std::string_view kTicketInvalid = "中继凭证无效，请刷新配对码";
inline constexpr std::string_view kDeviceIdInvalid = "设备标识无效";
inline constexpr std::string_view kNoMainWindow = "主窗口不可用，无法启动远程控制";
inline constexpr std::string_view kRelayTimeout = "中继连接超时";
inline constexpr std::string_view kRelayFailed = "中继连接失败：{}";
inline constexpr std::string_view kRelayDisconnected = "中继连接已断开";

// The client's own reason when the relay address is not a secure WebSocket address.
inline constexpr std::string_view kRelayAddressInvalid = "relay address is not a wss:// URL";

} // namespace kelbo::remote::texts
