#pragma once
// Every text of the data tunnel, in one place. The forwarding failures travel to the phone in the
// answer's error body; the ticket text is shown to the user by the page.

namespace kelbo::datatunnel::texts {

inline constexpr const char* kTicketInvalid = "中继凭证无效，请刷新配对码";

inline constexpr const char* kServiceNotRunning = "数据服务未启动";
inline constexpr const char* kConnectTimeout = "数据服务连接超时";
inline constexpr const char* kConnectFailed = "数据服务连接失败：{}";
inline constexpr const char* kSendHeadFailed = "发送请求失败：{}";
inline constexpr const char* kSendBodyFailed = "发送请求体失败：{}";
inline constexpr const char* kReadTimeout = "读取数据服务响应超时";
inline constexpr const char* kReadFailed = "读取数据服务响应失败：{}";
inline constexpr const char* kMalformedAnswer = "数据服务响应格式错误";
inline constexpr const char* kHeadNotUtf8 = "响应头编码错误";

} // namespace kelbo::datatunnel::texts
