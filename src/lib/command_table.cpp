#include "lib/command_table.h"

#include <array>
#include <exception>

#include <boost/asio/post.hpp>

#include "common/json_out.h"
#include "common/text_format.h"
#include "platform/fingerprint.h"
#include "platform/hostname.h"

namespace kelbo {

namespace {

using Json = nlohmann::json;

CommandAnswer from_error(const std::string& text) { return CommandAnswer::error(text); }

CommandAnswer text_answer(const Result<std::string>& r) {
    if (!r) return from_error(r.error());
    return CommandAnswer::json(Json(*r).dump());
}

// ---- shell ----

CommandAnswer cmd_get_device_fingerprint(ShellApp&, const Invocation&) {
    return text_answer(platform::get_device_fingerprint());
}

CommandAnswer cmd_remote_hostname(ShellApp&, const Invocation&) {
    return CommandAnswer::json(Json(platform::device_name()).dump());
}

const std::array kRows{
    CommandRow{"get_device_fingerprint", Runs::main, {}, cmd_get_device_fingerprint},
    CommandRow{"remote_hostname", Runs::main, {}, cmd_remote_hostname},
};

} // namespace

std::span<const CommandRow> command_rows() { return kRows; }

bool invoke_handler(ShellApp& app, Invocation call, Responder respond) {
    const CommandRow* row = nullptr;
    for (const CommandRow& r : kRows)
        if (r.name == call.name) row = &r;
    if (!row) return false;

    if (row->runs == Runs::main) {
        respond(row->body(app, call));
        return true;
    }
    auto work = [&app, row, call = std::move(call), respond = std::move(respond)]() {
        CommandAnswer answer;
        try {
            answer = row->body(app, call);
        } catch (const std::exception& e) {
            answer = CommandAnswer::error(format_text(row->worker_failure, e.what()));
        } catch (...) {
            answer = CommandAnswer::error(format_text(row->worker_failure, "unknown panic"));
        }
        respond(std::move(answer));
    };
    boost::asio::post(*app.blocking, std::move(work));
    return true;
}

} // namespace kelbo
