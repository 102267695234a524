// The page's plugin calls through the router, as the host hands them over: whatever the page
// sends, every call ends in exactly one answer and the program goes on answering.
#include "lib/page_plugins.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <span>
#include <optional>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "lib/command_table.h"

namespace fs = std::filesystem;
using Json = nlohmann::json;
using kelbo::CommandAnswer;

namespace {

class PluginRouter : public ::testing::Test {
  protected:
    void SetUp() override {
        app_.blocking = &pool_;
        app_.app_data = fs::temp_directory_path() / "kelbo-router-appdata";
    }

    // One call, waited for; a call that is never answered fails the test instead of hanging it.
    CommandAnswer invoke(const std::string& name, Json args) {
        auto answer = std::make_shared<std::promise<CommandAnswer>>();
        auto got = answer->get_future();
        kelbo::host::PageCall call;
        call.name = name;
        call.args = std::move(args);
        auto once = std::make_shared<std::once_flag>();
        call.reply = [answer, once](CommandAnswer a) {
            std::call_once(*once, [&] { answer->set_value(std::move(a)); });
        };
        kelbo::handle_plugin_call(host_, app_, context_, std::move(call));
        if (got.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            ADD_FAILURE() << name << " was never answered";
            return CommandAnswer::error("no answer");
        }
        return got.get();
    }

    std::string text_of(const std::string& name, Json args) {
        CommandAnswer a = invoke(name, std::move(args));
        EXPECT_EQ(a.kind, CommandAnswer::Kind::json) << name << ": " << a.data;
        return a.kind == CommandAnswer::Kind::json ? Json::parse(a.data).get<std::string>() : "";
    }

    kelbo::BlockingPool pool_;
    kelbo::ShellApp app_;
    kelbo::AppContext context_{"", "", "", {}, "", {}, "", {}, "",
                               kelbo::assets::PageAssetSet(std::span<const kelbo::assets::EmbeddedAsset>{})};
    // Never run: window operations find no window and do nothing.
    kelbo::host::WebHost host_{kelbo::host::HostOptions{}};
};

// One row per plugin command that reads arguments, each with a value of the wrong type (or
// shape): an error answer that names the argument, never an exception.
TEST_F(PluginRouter, WrongTypedArgumentsOfEveryCommandAreErrorAnswers) {
    struct Case {
        const char* name;
        Json args;
        const char* names;  // the argument the error names
    } cases[] = {
        {"plugin:window|start_resize_dragging", {{"direction", 1}}, "`direction`"},
        {"plugin:window|start_resize_dragging", Json::object(), "`direction`"},
        {"plugin:event|listen", {{"event", 1}}, "`event`"},
        {"plugin:event|unlisten", {{"event", nullptr}}, "`event`"},
        {"plugin:event|emit", {{"event", Json::array()}}, "`event`"},
        {"plugin:event|emit_to", {{"event", Json::object()}, {"payload", 1}}, "`event`"},
        {"plugin:path|resolve_directory", {{"directory", 1}}, "`directory`"},
        {"plugin:path|resolve_directory", {{"directory", "Home"}, {"path", 2}}, "`path`"},
        {"plugin:path|join", {{"paths", "a"}}, "`paths`"},
        {"plugin:path|join", {{"paths", {"a", 1}}}, "`paths`"},
        {"plugin:path|resolve", {{"paths", {nullptr}}}, "`paths`"},
        {"plugin:path|normalize", {{"path", 1}}, "`path`"},
        {"plugin:path|dirname", {{"path", 1}}, "`path`"},
        {"plugin:path|basename", {{"path", true}}, "`path`"},
        {"plugin:path|basename", {{"path", "a.png"}, {"ext", 3}}, "`ext`"},
        {"plugin:path|extname", {{"path", 1.5}}, "`path`"},
        {"plugin:path|is_absolute", {{"path", Json::array()}}, "`path`"},
        {"plugin:dialog|open", {{"directory", "yes"}}, "`directory`"},
        {"plugin:dialog|open", {{"multiple", 1}}, "`multiple`"},
        {"plugin:dialog|open", {{"title", 5}}, "`title`"},
        {"plugin:dialog|open", {{"defaultPath", true}}, "`defaultPath`"},
        {"plugin:dialog|open", {{"filters", "images"}}, "`filters`"},
        {"plugin:dialog|open", {{"filters", {1}}}, "`filters`"},
        {"plugin:dialog|open", {{"filters", {{{"name", 1}}}}}, "`name`"},
        {"plugin:dialog|save", {{"filters", {{{"extensions", "png"}}}}}, "`extensions`"},
        {"plugin:fs|exists", {{"path", 1}}, "`path`"},
        {"plugin:fs|mkdir", {{"path", 1}}, "`path`"},
        {"plugin:fs|read_text_file", {{"path", 1}}, "`path`"},
        {"plugin:fs|read_file", {{"path", 1}}, "`path`"},
        {"plugin:fs|write_text_file", {{"path", 1}}, "`path`"},
        {"plugin:fs|write_file", {{"path", 1}}, "`path`"},
        {"plugin:fs|read_dir", {{"path", 1}}, "`path`"},
        {"plugin:fs|remove", {{"path", 1}}, "`path`"},
        {"plugin:fs|rename", {{"oldPath", 1}}, "`oldPath`"},
        {"plugin:fs|copy_file", {{"fromPath", 1}}, "`fromPath`"},
        {"plugin:fs|stat", {{"path", 1}}, "`path`"},
        {"plugin:fs|create", {{"path", 1}}, "`path`"},
        {"plugin:fs|open", {{"path", 1}}, "`path`"},
        {"plugin:fs|write", {{"rid", "x"}}, "`rid`"},
        {"plugin:fs|truncate", {{"path", 1}}, "`path`"},
        {"plugin:fs|ftruncate", {{"rid", -1}}, "`rid`"},
        {"plugin:resources|close", {{"rid", "x"}}, "`rid`"},
        {"plugin:resources|close", {{"rid", 1.5}}, "`rid`"},
    };
    for (const Case& c : cases) {
        CommandAnswer a = invoke(c.name, c.args);
        EXPECT_EQ(a.kind, CommandAnswer::Kind::error) << c.name << " " << c.args.dump() << ": " << a.data;
        EXPECT_NE(a.data.find(c.names), std::string::npos) << c.name << ": " << a.data;
    }
    EXPECT_EQ(invoke("plugin:window|start_resize_dragging", {{"direction", 1}}).data,
              "invalid args `direction` for command `start_resize_dragging`: invalid type: "
              "integer `1`, expected a string");
    EXPECT_EQ(invoke("plugin:path|dirname", {{"path", 1}}).data,
              "invalid args `path` for command `dirname`: invalid type: integer `1`, expected a string");
    // Still answering, and right.
    EXPECT_EQ(text_of("plugin:path|join", {{"paths", {"a", "b"}}}), "a/b");
    EXPECT_EQ(text_of("plugin:path|dirname", {{"path", "/a/b.png"}}), "/a");
}

// Keys that a command does not read, and the arguments that it may leave out.
TEST_F(PluginRouter, OptionalAndUnknownArgumentsAreAccepted) {
    EXPECT_EQ(text_of("plugin:path|basename", {{"path", "/a/b.png"}, {"ext", nullptr}, {"x", 1}}), "b.png");
    EXPECT_EQ(text_of("plugin:path|basename", {{"path", "/a/b.png"}, {"ext", ".png"}}), "b");
    EXPECT_EQ(text_of("plugin:path|join", Json::object()), ".");
    EXPECT_EQ(invoke("plugin:event|emit", {{"event", "x"}}).kind, CommandAnswer::Kind::json);
}

// System texts that are not UTF-8 reach the page with U+FFFD in place of the bad bytes, and a
// failing system call is an error answer, not an exception out of the call.
TEST_F(PluginRouter, SystemTextsAndFailuresNeverEscapeAsExceptions) {
    const char* home = std::getenv("HOME");
    std::string saved_home = home ? home : "";
    setenv("HOME", "/tmp/kelbo-\xff-home", 1);
    EXPECT_EQ(text_of("plugin:path|resolve_directory", {{"directory", "Home"}}),
              "/tmp/kelbo-\xEF\xBF\xBD-home");
    setenv("HOME", saved_home.c_str(), 1);

    const char* tmp = std::getenv("TMPDIR");
    std::string saved_tmp = tmp ? tmp : "";
    setenv("TMPDIR", "/nonexistent/kelbo-tmp", 1);
    EXPECT_EQ(invoke("plugin:path|resolve_directory", {{"directory", "Temp"}}).kind,
              CommandAnswer::Kind::error);
    if (tmp) setenv("TMPDIR", saved_tmp.c_str(), 1);
    else unsetenv("TMPDIR");

    // A working folder that was removed under the program.
    std::error_code ec;
    fs::path before = fs::current_path(ec);
    fs::path gone = fs::temp_directory_path() / ("kelbo-gone-" + std::to_string(getpid()));
    fs::create_directories(gone);
    ASSERT_EQ(::chdir(gone.c_str()), 0);
    fs::remove(gone);
    CommandAnswer resolved = invoke("plugin:path|resolve", {{"paths", {"a"}}});
    ASSERT_EQ(::chdir(before.c_str()), 0);
    EXPECT_EQ(resolved.kind, CommandAnswer::Kind::error) << resolved.data;
    EXPECT_EQ(resolved.data, "No such file or directory (os error 2)");
}

// Whatever a command's body lets out, the router answers with an error that names the call.
TEST_F(PluginRouter, AnExceptionInsideACommandBecomesItsErrorAnswer) {
    app_.tray_shown = []() -> bool { throw std::runtime_error("tray state unreadable"); };
    CommandAnswer a = invoke("plugin:window|hide", Json::object());
    EXPECT_EQ(a.kind, CommandAnswer::Kind::error);
    EXPECT_EQ(a.data, "命令 plugin:window|hide 执行失败：tray state unreadable");
    EXPECT_EQ(text_of("plugin:path|extname", {{"path", "a.txt"}}), "txt");
}

} // namespace

namespace {

// The user's folders are the ones the desktop shows, in the user's language.
TEST_F(PluginRouter, UserFoldersComeFromTheDesktopsOwnList) {
    std::string pattern = (fs::temp_directory_path() / "kelbo-dirs-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path home = pattern;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    for (const char* name : {"HOME", "XDG_CONFIG_HOME"})
        saved.emplace_back(name, std::getenv(name) ? std::optional<std::string>(std::getenv(name))
                                                   : std::nullopt);
    setenv("HOME", home.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    fs::create_directories(home / ".config");
    std::ofstream(home / ".config" / "user-dirs.dirs")
        << "XDG_DESKTOP_DIR=\"$HOME/桌面\"\nXDG_DOWNLOAD_DIR=\"$HOME/下载\"\n"
           "XDG_DOCUMENTS_DIR=\"$HOME/文档\"\nXDG_MUSIC_DIR=\"$HOME/音乐\"\n"
           "XDG_PICTURES_DIR=\"$HOME/图片\"\nXDG_VIDEOS_DIR=\"/media/视频\"\n";
    struct Case {
        const char* directory;
        fs::path expected;
    } cases[] = {
        {"Document", home / "文档"}, {"Download", home / "下载"},  {"Desktop", home / "桌面"},
        {"Picture", home / "图片"},  {"Video", "/media/视频"},     {"Audio", home / "音乐"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text_of("plugin:path|resolve_directory", {{"directory", c.directory}}),
                  c.expected.string())
            << c.directory;
    }
    EXPECT_EQ(text_of("plugin:path|resolve_directory", {{"directory", "Document"}, {"path", "Kelbo"}}),
              (home / "文档" / "Kelbo").string());
    for (auto& [name, value] : saved)
        if (value) setenv(name.c_str(), value->c_str(), 1);
        else unsetenv(name.c_str());
    std::error_code ec;
    fs::remove_all(home, ec);
}

} // namespace
