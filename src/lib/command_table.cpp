#include "lib/command_table.h"

#include <array>
#include <chrono>
#include <cmath>
#include <exception>


#include "common/json_out.h"
#include "common/text_format.h"
#include "datasrv/data_service.h"
#include "datatunnel/data_tunnel.h"
#include "remote/remote_handle.h"
#include "lib/autostart.h"
#include "lib/download.h"
#include "lib/installer.h"
#include "lib/json_answer.h"
#include "lib/open_url.h"
#include "lib/resource_store.h"
#include "lib/secret_store.h"
#include "lib/tls_provider.h"
#include "media/media_commands.h"
#include "platform/fingerprint.h"
#include "platform/suspend_time.h"
#include "platform/hostname.h"

namespace kelbo {

namespace {

using Json = nlohmann::json;

CommandAnswer from_error(const std::string& text) { return CommandAnswer::error(text); }

// ---- shell ----

CommandAnswer null_or_error(const Status& r) {
    return r ? CommandAnswer::null() : from_error(r.error());
}

template <class T> CommandAnswer json_or_error(const Result<T>& r) {
    if (!r) return from_error(r.error());
    return json_answer(Json(*r));
}

// Reads the arguments in order; the first that cannot be read answers the call.
#define KELBO_ARG(var, expr)                                                                       \
    auto var = (expr);                                                                             \
    if (!var) return from_error(var.error());

std::optional<CommandAnswer> needs_app_data(const ShellApp& app) {
    if (!app.app_data) return from_error("取应用数据目录失败：找不到用户的主目录");
    return std::nullopt;
}

CommandAnswer cmd_open_url(ShellApp&, const Invocation& call) {
    KELBO_ARG(url, arg_text(call, "url"));
    return null_or_error(open_url(*url));
}

CommandAnswer cmd_open_in_explorer(ShellApp&, const Invocation& call) {
    KELBO_ARG(path, arg_text(call, "path"));
    return null_or_error(open_in_explorer(*path));
}

CommandAnswer cmd_run_installer(ShellApp& app, const Invocation& call) {
    KELBO_ARG(file, arg_text(call, "file"));
    return null_or_error(run_installer(*file, app.request_exit));
}

CommandAnswer cmd_get_autostart(ShellApp&, const Invocation&) { return json_or_error(get_autostart()); }

CommandAnswer cmd_set_autostart(ShellApp&, const Invocation& call) {
    KELBO_ARG(enabled, arg_bool(call, "enabled"));
    return null_or_error(set_autostart(*enabled));
}

CommandAnswer cmd_set_tray_enabled(ShellApp& app, const Invocation& call) {
    KELBO_ARG(enabled, arg_bool(call, "enabled"));
    if (!app.set_tray_enabled) return CommandAnswer::null();
    return null_or_error(app.set_tray_enabled(*enabled));
}

CommandAnswer cmd_get_device_fingerprint(ShellApp&, const Invocation&) {
    return json_or_error(platform::get_device_fingerprint());
}

CommandAnswer cmd_resources_info(ShellApp& app, const Invocation&) {
    if (auto e = needs_app_data(app)) return *e;
    auto r = resources::resources_info(*app.app_data);
    if (!r) return from_error(r.error());
    return json_answer(*r);
}

CommandAnswer cmd_install_resources(ShellApp& app, const Invocation& call) {
    KELBO_ARG(version, arg_text(call, "version"));
    if (auto e = needs_app_data(app)) return *e;
    return json_or_error(resources::install_resources(*app.app_data, *version));
}

CommandAnswer cmd_resources_boot_attempt(ShellApp& app, const Invocation&) {
    if (auto e = needs_app_data(app)) return *e;
    return null_or_error(resources::resources_boot_attempt(*app.app_data));
}

CommandAnswer cmd_resources_boot_ok(ShellApp& app, const Invocation&) {
    if (auto e = needs_app_data(app)) return *e;
    return null_or_error(resources::resources_boot_ok(*app.app_data));
}

// The computer's time spent suspended since boot: the page tells its own sleep from its timers
// being throttled while the window is hidden or minimised.
CommandAnswer cmd_system_suspended_ms(ShellApp&, const Invocation&) {
    auto ms = platform::suspended_ms();
    if (ms < 0) return from_error("读取系统挂起时间失败");
    return json_answer(Json(ms));
}

CommandAnswer cmd_remote_hostname(ShellApp&, const Invocation&) {
    return json_answer(platform::device_name());
}

// `timeoutSecs` of a download: absent or null keeps the usual total limit; otherwise a finite
// number of seconds from 1 to 1800 replaces it.
Result<std::chrono::milliseconds> download_limit_arg(const Invocation& call) {
    constexpr std::string_view key = "timeoutSecs";
    const Json* v = nullptr;
    if (call.args.is_object())
        if (auto it = call.args.find(key); it != call.args.end()) v = &*it;
    if (!v || v->is_null()) return kDownloadTotalLimit;
    auto refuse = [&](const std::string& cause) {
        return fail(format_text("invalid args `{}` for command `{}`: {}", key, call.name, cause));
    };
    if (!v->is_number()) return refuse(type_error_text(*v, "f64"));
    double secs = v->get<double>();
    if (!std::isfinite(secs) || secs < kDownloadLimitMinSecs || secs > kDownloadLimitMaxSecs) {
        std::string got;
        if (!v->is_number_float()) got = format_text("integer `{}`", v->dump());
        else if (std::isnan(secs)) got = "floating point `NaN`";
        else if (std::isinf(secs)) got = secs < 0 ? "floating point `-inf`" : "floating point `inf`";
        else got = format_text("floating point `{}`", json_number(secs));
        return refuse(format_text("invalid value: {}, expected a number of seconds from {} to {}", got,
                                  kDownloadLimitMinSecs, kDownloadLimitMaxSecs));
    }
    return std::chrono::milliseconds(std::llround(secs * 1000));
}

CommandAnswer cmd_download_url(ShellApp&, const Invocation& call) {
    KELBO_ARG(url, arg_text(call, "url"));
    KELBO_ARG(limit, download_limit_arg(call));
    auto body = download_url(*url, *limit);
    if (!body) return from_error(body.error());
    return CommandAnswer::bytes(std::move(*body));
}

// ---- secrets at rest (the page's sign-in tokens) ----

CommandAnswer cmd_secret_get(ShellApp&, const Invocation& call) {
    KELBO_ARG(key, arg_text(call, "key"));
    auto v = secret_get(*key);
    if (!v) return from_error(v.error());
    return *v ? json_answer(**v) : CommandAnswer::null();
}

CommandAnswer cmd_secret_set(ShellApp&, const Invocation& call) {
    KELBO_ARG(key, arg_text(call, "key"));
    KELBO_ARG(value, arg_text(call, "value"));
    return null_or_error(secret_set(*key, *value));
}

CommandAnswer cmd_secret_delete(ShellApp&, const Invocation& call) {
    KELBO_ARG(key, arg_text(call, "key"));
    return null_or_error(secret_delete(*key));
}

// ---- media ----

CommandAnswer cmd_media_probe(ShellApp&, const Invocation& call) {
    KELBO_ARG(path, arg_text(call, "path"));
    auto r = media::media_probe(*path);
    if (!r) return from_error(r.error());
    return CommandAnswer::json("{\"durationSec\":" + json_number(r->durationSec) + ",\"hasVideo\":" +
                               (r->hasVideo ? "true" : "false") + ",\"hasAudio\":" +
                               (r->hasAudio ? "true" : "false") + "}");
}

CommandAnswer cmd_media_waveform(ShellApp&, const Invocation& call) {
    KELBO_ARG(path, arg_text(call, "path"));
    auto r = media::media_waveform(*path);
    if (!r) return from_error(r.error());
    return CommandAnswer::json(json_f32_array(*r));
}

template <Status (*Body)(const std::string&, const std::string&, double, double)>
CommandAnswer cmd_trim(ShellApp&, const Invocation& call) {
    KELBO_ARG(src, arg_text(call, "src"));
    KELBO_ARG(dst, arg_text(call, "dst"));
    KELBO_ARG(start, arg_number(call, "startSec"));
    KELBO_ARG(end, arg_number(call, "endSec"));
    return null_or_error(Body(*src, *dst, *start, *end));
}

CommandAnswer cmd_media_audio_speed(ShellApp&, const Invocation& call) {
    KELBO_ARG(src, arg_text(call, "src"));
    KELBO_ARG(dst, arg_text(call, "dst"));
    KELBO_ARG(rate, arg_number(call, "rate"));
    return null_or_error(media::media_audio_speed(*src, *dst, *rate));
}

CommandAnswer cmd_media_capture_frame(ShellApp&, const Invocation& call) {
    KELBO_ARG(src, arg_text(call, "src"));
    KELBO_ARG(dst, arg_text(call, "dst"));
    KELBO_ARG(time, arg_number(call, "timeSec"));
    return null_or_error(media::media_capture_frame(*src, *dst, *time));
}

CommandAnswer cmd_media_extract_audio(ShellApp&, const Invocation& call) {
    KELBO_ARG(src, arg_text(call, "src"));
    KELBO_ARG(dst, arg_text(call, "dst"));
    return null_or_error(media::media_extract_audio(*src, *dst));
}

CommandAnswer cmd_media_separate(ShellApp&, const Invocation& call) {
    KELBO_ARG(src, arg_text(call, "src"));
    KELBO_ARG(video, arg_text(call, "videoDst"));
    KELBO_ARG(audio, arg_text(call, "audioDst"));
    return null_or_error(media::media_separate(*src, *video, *audio));
}

// ---- project data service ----

CommandAnswer cmd_data_service_start(ShellApp& app, const Invocation& call) {
    // Bytes are not arguments: the reader's own text for the first key.
    if (call.raw_bytes) return from_error(arg_text(call, "projects").error());
    auto port = datasrv::data_service_start_json(*app.data_service, call.args);
    if (!port) return from_error(port.error());
    return json_answer(*port);
}

CommandAnswer cmd_data_service_stop(ShellApp& app, const Invocation&) {
    datasrv::data_service_stop(*app.data_service);
    return CommandAnswer::null();
}

CommandAnswer cmd_data_service_status(ShellApp& app, const Invocation&) {
    return CommandAnswer::json(datasrv::data_service_status_json(*app.data_service));
}

// ---- relay data tunnel ----

CommandAnswer cmd_data_tunnel_start(ShellApp& app, const Invocation& call) {
    KELBO_ARG(ticket, arg_text(call, "ticket"));
    ensure_tls_provider();
    // Every tunnelled request asks the service's port slot afresh.
    auto port = [slot = app.data_service->port_slot()]() -> std::optional<datatunnel::ServiceAddress> {
        auto now = slot->get();
        if (!now) return std::nullopt;
        return datatunnel::ServiceAddress{*now, slot->key()};
    };
    return null_or_error(datatunnel::data_tunnel_start(*app.data_tunnel, port, *ticket));
}

CommandAnswer cmd_data_tunnel_stop(ShellApp& app, const Invocation&) {
    datatunnel::data_tunnel_stop(*app.data_tunnel);
    return CommandAnswer::null();
}

// ---- remote desktop session ----

CommandAnswer cmd_remote_status(ShellApp& app, const Invocation&) {
    return json_answer(remote::remote_status_json(remote::remote_status(*app.remote)));
}

CommandAnswer cmd_remote_start(ShellApp& app, const Invocation& call) {
    KELBO_ARG(ticket, arg_text(call, "ticket"));
    KELBO_ARG(device_id, arg_text(call, "deviceId"));
    ensure_tls_provider();
    std::optional<unsigned long> window;
    if (app.main_window_id) window = app.main_window_id();
    return null_or_error(remote::remote_start(*app.remote, app.emit_event, *ticket, *device_id, window));
}

CommandAnswer cmd_remote_stop(ShellApp& app, const Invocation&) {
    remote::remote_stop(*app.remote);
    return CommandAnswer::null();
}

#undef KELBO_ARG

const std::array kRows{
    CommandRow{"open_url", Runs::main, {}, cmd_open_url},
    CommandRow{"open_in_explorer", Runs::main, {}, cmd_open_in_explorer},
    CommandRow{"run_installer", Runs::main, {}, cmd_run_installer},
    CommandRow{"get_autostart", Runs::main, {}, cmd_get_autostart},
    CommandRow{"set_autostart", Runs::main, {}, cmd_set_autostart},
    CommandRow{"set_tray_enabled", Runs::main, {}, cmd_set_tray_enabled},
    CommandRow{"get_device_fingerprint", Runs::main, {}, cmd_get_device_fingerprint},
    CommandRow{"resources_info", Runs::main, {}, cmd_resources_info},
    CommandRow{"install_resources", Runs::main, {}, cmd_install_resources},
    CommandRow{"resources_boot_attempt", Runs::main, {}, cmd_resources_boot_attempt},
    CommandRow{"resources_boot_ok", Runs::main, {}, cmd_resources_boot_ok},
    CommandRow{"remote_status", Runs::main, {}, cmd_remote_status},
    CommandRow{"remote_hostname", Runs::main, {}, cmd_remote_hostname},
    CommandRow{"system_suspended_ms", Runs::main, {}, cmd_system_suspended_ms},
    CommandRow{"download_url", Runs::task, "下载线程异常：{}", cmd_download_url},
    CommandRow{"media_probe", Runs::task, "媒体探测线程异常：{}", cmd_media_probe},
    CommandRow{"media_waveform", Runs::task, "波形生成线程异常：{}", cmd_media_waveform},
    CommandRow{"media_trim", Runs::task, "截取片段线程异常：{}", cmd_trim<media::media_trim>},
    CommandRow{"media_audio_trim", Runs::task, "截取音频线程异常：{}", cmd_trim<media::media_audio_trim>},
    CommandRow{"media_audio_speed", Runs::task, "音频变速线程异常：{}", cmd_media_audio_speed},
    CommandRow{"media_capture_frame", Runs::task, "截帧线程异常：{}", cmd_media_capture_frame},
    CommandRow{"media_extract_audio", Runs::task, "提取音轨线程异常：{}", cmd_media_extract_audio},
    CommandRow{"media_separate", Runs::task, "分离音视频线程异常：{}", cmd_media_separate},
    CommandRow{"remote_start", Runs::task, "远程控制线程异常：{}", cmd_remote_start},
    CommandRow{"remote_stop", Runs::task, "远程控制线程异常：{}", cmd_remote_stop},
    CommandRow{"data_service_start", Runs::task, "数据服务线程异常：{}", cmd_data_service_start},
    CommandRow{"data_service_stop", Runs::task, "数据服务线程异常：{}", cmd_data_service_stop},
    CommandRow{"data_service_status", Runs::task, "数据服务线程异常：{}", cmd_data_service_status},
    CommandRow{"data_tunnel_start", Runs::task, "数据通道线程异常：{}", cmd_data_tunnel_start},
    CommandRow{"data_tunnel_stop", Runs::task, "数据通道线程异常：{}", cmd_data_tunnel_stop},
    CommandRow{"secret_get", Runs::task, "读取凭据线程异常：{}", cmd_secret_get},
    CommandRow{"secret_set", Runs::task, "保存凭据线程异常：{}", cmd_secret_set},
    CommandRow{"secret_delete", Runs::task, "删除凭据线程异常：{}", cmd_secret_delete},
};

} // namespace

std::span<const CommandRow> command_rows() { return kRows; }

std::string command_failure_text(std::string_view command, const char* message) {
    return format_text("命令 {} 执行失败：{}", command, message && *message ? message : "未知错误");
}

std::string worker_failure_cause(std::uint64_t job_number, const char* message) {
    if (!message)
        return format_text("task {} panicked", job_number);
    // Quoted and escaped as JSON does it; bytes that are not UTF-8 become U+FFFD.
    std::string quoted = Json(std::string(message)).dump(-1, ' ', false, Json::error_handler_t::replace);
    return format_text("task {} panicked with message {}", job_number, quoted);
}

bool invoke_handler(ShellApp& app, Invocation call, Responder respond) {
    const CommandRow* row = nullptr;
    for (const CommandRow& r : kRows)
        if (r.name == call.name) row = &r;
    if (!row) return false;

    if (row->runs == Runs::main) {
        // Main commands run inside the web view's signal handler: an exception must end as an
        // answer there, not as the end of the program.
        CommandAnswer answer;
        try {
            answer = row->body(app, call);
        } catch (const std::exception& e) {
            answer = CommandAnswer::error(command_failure_text(call.name, e.what()));
        } catch (...) {
            answer = CommandAnswer::error(command_failure_text(call.name, nullptr));
        }
        respond(std::move(answer));
        return true;
    }
    auto work = [&app, row, call = std::move(call), respond = std::move(respond)](std::uint64_t job) {
        CommandAnswer answer;
        try {
            answer = row->body(app, call);
        } catch (const std::exception& e) {
            answer = CommandAnswer::error(format_text(row->worker_failure, worker_failure_cause(job, e.what())));
        } catch (...) {
            answer = CommandAnswer::error(format_text(row->worker_failure, worker_failure_cause(job, nullptr)));
        }
        respond(std::move(answer));
    };
    app.blocking->post(BlockingPool::Job(std::move(work)));
    return true;
}

} // namespace kelbo
