#pragma once
// The native command surface: one row per command, the main/task split, and the answer forms.
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/blocking_pool.h"
#include "common/command_answer.h"
#include "lib/command_args.h"

namespace kelbo {

namespace datasrv {
class DataService;
}
namespace datatunnel {
class DataTunnel;
}
namespace remote {
class RemoteHandle;
}

// What the commands may reach of the running program.
struct ShellApp {
    std::optional<std::filesystem::path> app_data;
    std::string builtin_version;
    // Ends the event loop with the code; callable from any thread.
    std::function<void(int)> request_exit;
    // Main-thread hooks of the window host.
    std::function<Status(bool)> set_tray_enabled;
    // Whether a tray host shows the icon right now, so that a hidden window can come back.
    std::function<bool()> tray_shown;
    BlockingPool* blocking = nullptr;
    // The project data service, made at start-up and kept until the process ends.
    datasrv::DataService* data_service = nullptr;
    // The relay data tunnel that replays the phone's requests against the data service.
    datatunnel::DataTunnel* data_tunnel = nullptr;
    // The remote desktop session that shows the main window to the phone.
    remote::RemoteHandle* remote = nullptr;
    // The main window's X window id, asked of the window's own thread; 0 when there is none.
    std::function<unsigned long()> main_window_id;
    // Where the remote session's page requests go; callable from any thread.
    std::function<void(const std::string&, const nlohmann::json&)> emit_event;
};

// Answers a call exactly once; may be called on any thread (the host moves it to its own).
using Responder = std::function<void(CommandAnswer)>;

enum class Runs { main, task };

struct CommandRow {
    std::string_view name;
    Runs runs;
    // Text for a worker that failed to complete, with "{}" for the cause; tasks only.
    std::string_view worker_failure;
    CommandAnswer (*body)(ShellApp& app, const Invocation& call);
};

std::span<const CommandRow> command_rows();

// The cause of a task whose worker did not return: "task N panicked with message \"…\"" (the
// text quoted and escaped), or "task N panicked" when the failure carries no text.
std::string worker_failure_cause(std::uint64_t job_number, const char* message);

// The error answer's text for a command whose body let an exception out (`message` is the
// exception's text, when it has one).
std::string command_failure_text(std::string_view command, const char* message);

// Runs or spawns the command named by the call. Answers false, without responding, when the name
// is not one of ours; the host then refuses it with "Command {} not found".
bool invoke_handler(ShellApp& app, Invocation call, Responder respond);

} // namespace kelbo
