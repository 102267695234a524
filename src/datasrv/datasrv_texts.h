#pragma once
// Every text the data service answers with, in one place. Error answers carry them as
// {"error": text}; "{}" is filled with the cause.
namespace kelbo::datasrv::texts {

inline constexpr const char* bind_failed = "数据服务端口绑定失败：{}";
inline constexpr const char* port_read_failed = "读取数据服务端口失败：{}";

inline constexpr const char* bad_path = "路径不合法";
inline constexpr const char* mkdir_failed = "建目录失败：{}";
inline constexpr const char* temp_write_failed = "写临时文件失败：{}";
inline constexpr const char* replace_failed = "替换旧文件失败：{}";
inline constexpr const char* commit_failed = "提交文件失败：{}";
inline constexpr const char* file_changed = "文件已被另一端修改，未写入";
inline constexpr const char* project_folder_gone = "项目文件夹不存在（可能已被移动或删除），未保存";
inline constexpr const char* bad_range = "Range 不合法";
inline constexpr const char* too_large = "文件过大：{} 字节，超过一次读取的上限 {} 字节";
inline constexpr const char* short_read = "failed to fill whole buffer";

inline constexpr const char* unnamed_project = "未命名项目";
inline constexpr const char* first_canvas_name = "画布 1";

inline constexpr const char* no_default_dir =
    "电脑端未设置「手机新建项目」的默认位置（设置 → 手机远程控制）";
inline constexpr const char* missing_run_ids = "缺少 canvasId 或 nodeId";
inline constexpr const char* page_not_ready = "前端未就绪：{}";
inline constexpr const char* no_event_sink = "no event sink connected";
inline constexpr const char* read_failed = "读取失败：{}";
inline constexpr const char* delete_failed = "删除失败：{}";
inline constexpr const char* asset_read_failed = "读取素材失败：{}";

inline constexpr const char* not_found = "not found";
inline constexpr const char* project_not_found = "project not found";
inline constexpr const char* method_not_allowed = "method not allowed";
inline constexpr const char* transfer_coding_refused = "transfer-encoding not supported";
inline constexpr const char* bad_content_length = "invalid content-length";
inline constexpr const char* length_required = "content-length required";
inline constexpr const char* head_too_large = "request head too large";
inline constexpr const char* key_refused = "forbidden";

} // namespace kelbo::datasrv::texts
