#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>

#include <boost/asio/thread_pool.hpp>
#include <gtest/gtest.h>

#include "common/json_out.h"
#include "lib/command_args.h"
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

TEST(Dispatcher, UnknownNamesAreNotHandled) {
    boost::asio::thread_pool pool(1);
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
    boost::asio::thread_pool pool(1);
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

TEST(Dispatcher, EveryRowIsUniqueAndTasksNameTheirWorkerFailure) {
    std::set<std::string_view> names;
    for (auto& row : command_rows()) {
        EXPECT_TRUE(names.insert(row.name).second) << row.name;
        if (row.runs == Runs::task) {
            EXPECT_NE(row.worker_failure.find("{}"), std::string_view::npos) << row.name;
        }
    }
}
