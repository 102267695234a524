#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>

#include <gtest/gtest.h>

#include "common/json_out.h"
#include "lib/command_args.h"
#include "datasrv/data_service.h"
#include "datatunnel/data_tunnel.h"
#include "remote/remote_handle.h"
#include "lib/tls_provider.h"
#include "lib/command_table.h"

using namespace kelbo;
using Json = nlohmann::json;

namespace {

Invocation call(std::string name, Json args) { return Invocation{std::move(name), std::move(args), false}; }

} // namespace

TEST(CommandArgs, DecodingTable) {
    struct Case {
        const char* what;
        Json args;
        const char* expected_error;  // nullptr: accepted
    } cases[] = {
        {"text accepted", {{"url", "https://x"}}, nullptr},
        {"number as text", {{"url", 5}}, "invalid args `url` for command `open_url`: invalid type: integer `5`, expected a string"},
        {"null as text", {{"url", nullptr}}, "invalid args `url` for command `open_url`: invalid type: null, expected a string"},
        {"float as text", {{"url", 1.5}}, "invalid args `url` for command `open_url`: invalid type: floating point `1.5`, expected a string"},
        {"bool as text", {{"url", true}}, "invalid args `url` for command `open_url`: invalid type: boolean `true`, expected a string"},
        {"array as text", {{"url", Json::array()}}, "invalid args `url` for command `open_url`: invalid type: sequence, expected a string"},
        {"missing key", Json::object(), "invalid args `url` for command `open_url`: command open_url missing required key url"},
        {"key case matters", {{"URL", "x"}}, "invalid args `url` for command `open_url`: command open_url missing required key url"},
    };
    for (auto& c : cases) {
        auto r = arg_text(call("open_url", c.args), "url");
        if (c.expected_error) {
            ASSERT_FALSE(r) << c.what;
            EXPECT_EQ(r.error(), c.expected_error) << c.what;
        } else {
            EXPECT_TRUE(r) << c.what;
        }
    }
}

TEST(CommandArgs, BooleansNumbersAndOptionalText) {
    auto enabled = arg_bool(call("set_autostart", {{"enabled", "true"}}), "enabled");
    ASSERT_FALSE(enabled);
    EXPECT_EQ(enabled.error(), "invalid args `enabled` for command `set_autostart`: invalid type: string \"true\", expected a boolean");
    auto missing = arg_bool(call("set_autostart", Json::object()), "enabled");
    EXPECT_EQ(missing.error(), "invalid args `enabled` for command `set_autostart`: command set_autostart missing required key enabled");

    // Integers are numbers too.
    auto start = arg_number(call("media_trim", {{"startSec", 1}}), "startSec");
    ASSERT_TRUE(start);
    EXPECT_EQ(*start, 1.0);
    auto bad = arg_number(call("media_trim", {{"startSec", "1"}}), "startSec");
    EXPECT_EQ(bad.error(), "invalid args `startSec` for command `media_trim`: invalid type: string \"1\", expected f64");

    for (Json args : {Json::object(), Json{{"defaultDir", nullptr}}}) {
        auto dir = arg_optional_text(call("data_service_start", args), "defaultDir");
        ASSERT_TRUE(dir);
        EXPECT_FALSE(dir->has_value());
    }
    auto dir = arg_optional_text(call("data_service_start", {{"defaultDir", "/p"}}), "defaultDir");
    ASSERT_TRUE(dir && dir->has_value());
    EXPECT_EQ(**dir, "/p");
}

TEST(CommandArgs, RawBytesPayloadIsRefused) {
    Invocation raw{"open_url", Json::object(), true};
    auto r = arg_text(raw, "url");
    EXPECT_EQ(r.error(), "invalid args `url` for command `open_url`: command open_url expected a value for "
                         "key url but the IPC call used a bytes payload");
}

TEST(Dispatcher, WorkerFailureCauses) {
    struct Case {
        std::uint64_t job;
        const char* message;
        const char* cause;
    } cases[] = {
        {7, nullptr, "task 7 panicked"},
        {12, "boom", "task 12 panicked with message \"boom\""},
        {3, "say \"hi\"\\\n", "task 3 panicked with message \"say \\\"hi\\\"\\\\\\n\""},
        {1, "坏了", "task 1 panicked with message \"坏了\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(worker_failure_cause(c.job, c.message), c.cause) << c.cause;
}

TEST(Dispatcher, UnknownNamesAreNotHandled) {
    BlockingPool pool;
    ShellApp app;
    app.blocking = &pool;
    for (const char* name : {"MEDIA_PROBE", "open_url ", "", "plugin:fs|read_file", "remote_hostnam"}) {
        bool answered = false;
        EXPECT_FALSE(invoke_handler(app, call(name, Json::object()), [&](CommandAnswer) { answered = true; }))
            << name;
        EXPECT_FALSE(answered);
    }
}

TEST(Dispatcher, MainCommandsAnswerAtOnceAndIgnoreExtraKeys) {
    BlockingPool pool;
    ShellApp app;
    app.blocking = &pool;
    std::optional<CommandAnswer> got;
    ASSERT_TRUE(invoke_handler(app, call("remote_hostname", {{"extra", 1}}),
                               [&](CommandAnswer a) { got = std::move(a); }));
    ASSERT_TRUE(got);
    ASSERT_EQ(got->kind, CommandAnswer::Kind::json);
    auto name = Json::parse(got->data);
    EXPECT_TRUE(name.is_string());
    EXPECT_FALSE(name.get<std::string>().empty());
}

TEST(Dispatcher, SuspendedTimeIsANumberOfMilliseconds) {
    BlockingPool pool;
    ShellApp app;
    app.blocking = &pool;
    std::optional<CommandAnswer> got;
    ASSERT_TRUE(invoke_handler(app, call("system_suspended_ms", Json::object()),
                               [&](CommandAnswer a) { got = std::move(a); }));
    ASSERT_TRUE(got);
    ASSERT_EQ(got->kind, CommandAnswer::Kind::json);
    auto ms = Json::parse(got->data);
    ASSERT_TRUE(ms.is_number_integer());
    EXPECT_GE(ms.get<std::int64_t>(), 0);
}

TEST(Dispatcher, EveryRowIsUniqueAndTasksNameTheirWorkerFailure) {
    std::set<std::string_view> names;
    for (auto& row : command_rows()) {
        EXPECT_TRUE(names.insert(row.name).second) << row.name;
        if (row.runs == Runs::task) {
            EXPECT_NE(row.worker_failure.find("{}"), std::string_view::npos) << row.name;
        }
    }
}

namespace {

// Runs one call through the dispatcher and waits for its answer, whichever thread gives it.
CommandAnswer dispatch(ShellApp& app, const std::string& name, Json args) {
    std::mutex m;
    std::condition_variable cv;
    std::optional<CommandAnswer> got;
    bool handled = invoke_handler(app, call(name, std::move(args)), [&](CommandAnswer a) {
        std::lock_guard lock(m);
        got = std::move(a);
        cv.notify_one();
    });
    EXPECT_TRUE(handled) << name;
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return got.has_value(); });
    return *got;
}

} // namespace

TEST(Dispatcher, MediaArgumentErrorsReachThePageBeforeAnyWork) {
    BlockingPool pool;
    ShellApp app;
    app.blocking = &pool;
    struct Case {
        const char* command;
        Json args;
        const char* error;
    } cases[] = {
        {"media_probe", Json::object(), "invalid args `path` for command `media_probe`: command media_probe missing required key path"},
        {"media_waveform", {{"path", nullptr}}, "invalid args `path` for command `media_waveform`: invalid type: null, expected a string"},
        {"media_trim", {{"src", "/a"}, {"dst", "/b"}, {"startSec", "1"}, {"endSec", 2}},
         "invalid args `startSec` for command `media_trim`: invalid type: string \"1\", expected f64"},
        {"media_audio_trim", {{"src", "/a"}, {"dst", "/b"}, {"startSec", 1}},
         "invalid args `endSec` for command `media_audio_trim`: command media_audio_trim missing required key endSec"},
        {"media_audio_speed", {{"src", "/a"}, {"dst", "/b"}, {"rate", true}},
         "invalid args `rate` for command `media_audio_speed`: invalid type: boolean `true`, expected f64"},
        {"media_capture_frame", {{"src", 1}, {"dst", "/b"}, {"timeSec", 0}},
         "invalid args `src` for command `media_capture_frame`: invalid type: integer `1`, expected a string"},
        {"media_extract_audio", {{"src", "/a"}}, "invalid args `dst` for command `media_extract_audio`: command media_extract_audio missing required key dst"},
        {"media_separate", {{"src", "/a"}, {"videoDst", "/b"}, {"audioDst", Json::array()}},
         "invalid args `audioDst` for command `media_separate`: invalid type: sequence, expected a string"},
        {"set_autostart", Json::object(), "invalid args `enabled` for command `set_autostart`: command set_autostart missing required key enabled"},
        {"open_url", {{"url", 5}}, "invalid args `url` for command `open_url`: invalid type: integer `5`, expected a string"},
        {"download_url", {{"url", 1.5}}, "invalid args `url` for command `download_url`: invalid type: floating point `1.5`, expected a string"},
    };
    for (auto& c : cases) {
        CommandAnswer a = dispatch(app, c.command, c.args);
        EXPECT_EQ(a.kind, CommandAnswer::Kind::error) << c.command;
        EXPECT_EQ(a.data, c.error) << c.command;
    }
}

TEST(Dispatcher, BodyErrorsPassThroughUnchanged) {
    BlockingPool pool;
    ShellApp app;
    app.blocking = &pool;
    // A missing file is the body's own error, passed through unchanged.
    CommandAnswer missing = dispatch(app, "media_probe", {{"path", "/nonexistent/kelbo.mp4"}});
    EXPECT_EQ(missing.kind, CommandAnswer::Kind::error);
    EXPECT_EQ(missing.data, "源文件不存在或已被移动");
    // Integers are accepted where numbers are expected: the body runs and answers its own error.
    CommandAnswer trim = dispatch(app, "media_trim", {{"src", "/nonexistent/a.mp4"}, {"dst", "/tmp/b.mp4"}, {"startSec", 1}, {"endSec", 3}});
    EXPECT_EQ(trim.data, "源文件不存在或已被移动");
}

// A body that throws (here the tray's hook) answers its call with an error instead of ending
// the program: main commands run inside the web view's signal handler.
TEST(Dispatcher, AnExceptionInAMainCommandBecomesItsErrorAnswer) {
    BlockingPool pool;
    ShellApp app;
    app.blocking = &pool;
    app.set_tray_enabled = [](bool) -> Status { throw std::runtime_error("bus gone"); };
    CommandAnswer a = dispatch(app, "set_tray_enabled", {{"enabled", true}});
    EXPECT_EQ(a.kind, CommandAnswer::Kind::error);
    EXPECT_EQ(a.data, "命令 set_tray_enabled 执行失败：bus gone");
    app.set_tray_enabled = [](bool) -> Status { throw 7; };
    EXPECT_EQ(dispatch(app, "set_tray_enabled", {{"enabled", false}}).data,
              "命令 set_tray_enabled 执行失败：未知错误");
    // The dispatcher goes on answering.
    EXPECT_EQ(dispatch(app, "set_autostart", {{"enabled", "x"}}).kind, CommandAnswer::Kind::error);
}

TEST(Dispatcher, DataServiceCommandsReachTheService) {
    BlockingPool pool;
    auto service = kelbo::datasrv::new_data_service();
    ShellApp app;
    app.blocking = &pool;
    app.data_service = service.get();

    CommandAnswer bad = dispatch(app, "data_service_start", {{"projects", {{{"id", "a"}}}}});
    EXPECT_EQ(bad.kind, CommandAnswer::Kind::error);
    EXPECT_NE(bad.data.find("invalid args `projects` for command `data_service_start`"), std::string::npos) << bad.data;
    const std::string key = R"(,"key":")" + service->port_slot()->key() + R"("})";
    EXPECT_EQ(Json::parse(dispatch(app, "data_service_status", Json::object()).data),
              Json::parse(R"({"running":false,"port":null,"projects":[])" + key));

    Json projects = Json::array({{{"id", "p1"}, {"name", "第一"}, {"dir", "/tmp/p1"}, {"updatedAt", 7}},
                                 {{"id", " "}, {"name", "blank"}, {"dir", "/tmp/x"}}});
    CommandAnswer started = dispatch(app, "data_service_start", {{"projects", projects}});
    ASSERT_EQ(started.kind, CommandAnswer::Kind::json) << started.data;
    Json port = Json::parse(started.data);
    ASSERT_TRUE(port.is_number_integer());
    EXPECT_EQ(dispatch(app, "data_service_status", Json::object()).data,
              R"({"running":true,"port":)" + port.dump() + R"(,"projects":[{"id":"p1","name":"第一","updatedAt":7}])" + key);
    // A second start keeps the running server.
    EXPECT_EQ(dispatch(app, "data_service_start", {{"projects", Json::array()}, {"defaultDir", nullptr}}).data, port.dump());

    EXPECT_EQ(dispatch(app, "data_service_stop", Json::object()).data, "null");
    EXPECT_EQ(Json::parse(dispatch(app, "data_service_status", Json::object()).data)["running"], false);
}

TEST(Dispatcher, DataTunnelCommandsCheckTheTicketAfterTheTlsSetUp) {
    BlockingPool pool;
    auto service = kelbo::datasrv::new_data_service();
    kelbo::datatunnel::DataTunnel tunnel;
    ShellApp app;
    app.blocking = &pool;
    app.data_service = service.get();
    app.data_tunnel = &tunnel;

    EXPECT_EQ(dispatch(app, "data_tunnel_start", Json::object()).data,
              "invalid args `ticket` for command `data_tunnel_start`: command data_tunnel_start missing required key ticket");
    for (const std::string& ticket : {std::string("  "), std::string(513, 't')}) {
        auto before = kelbo::tls_provider_requests();
        CommandAnswer a = dispatch(app, "data_tunnel_start", {{"ticket", ticket}});
        EXPECT_EQ(a.kind, CommandAnswer::Kind::error);
        EXPECT_EQ(a.data, "中继凭证无效，请刷新配对码");
        EXPECT_GT(kelbo::tls_provider_requests(), before);
    }
    EXPECT_EQ(dispatch(app, "data_tunnel_stop", Json::object()).data, "null");
}

TEST(Dispatcher, RemoteCommandsCheckTheirArgumentsInOrder) {
    BlockingPool pool;
    kelbo::remote::RemoteHandle remote;
    ShellApp app;
    app.blocking = &pool;
    app.remote = &remote;
    app.main_window_id = [] { return 0ul; };

    EXPECT_EQ(dispatch(app, "remote_status", Json::object()).data,
              R"({"running":false,"connected":false,"mode":"h264","lastError":null})");
    struct Case {
        Json args;
        const char* error;
    } cases[] = {
        {{{"ticket", "t"}}, "invalid args `deviceId` for command `remote_start`: command remote_start missing required key deviceId"},
        {{{"ticket", " "}, {"deviceId", "x"}}, "中继凭证无效，请刷新配对码"},
        {{{"ticket", "t"}, {"deviceId", "1234567"}}, "设备标识无效"},
    };
    for (auto& c : cases) {
        CommandAnswer a = dispatch(app, "remote_start", c.args);
        EXPECT_EQ(a.kind, CommandAnswer::Kind::error);
        EXPECT_EQ(a.data, c.error);
    }
    EXPECT_EQ(dispatch(app, "remote_stop", Json::object()).data, "null");
    EXPECT_EQ(Json::parse(dispatch(app, "remote_status", Json::object()).data)["running"], false);
}
