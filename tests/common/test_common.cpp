#include <chrono>
#include <filesystem>
#include <fstream>
#include <limits>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "common/atomic_write.h"
#include "common/json_out.h"
#include "common/mime.h"
#include "common/stop_signal.h"
#include "common/sys_error.h"
#include "common/text_format.h"

using namespace kelbo;
namespace fs = std::filesystem;

TEST(JsonNumber, ShortestRoundTripAndNonFinite) {
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {0.1, "0.1"},
        {1.0, "1.0"},
        {3.5, "3.5"},
        {1e21, "1e+21"},
        {std::numeric_limits<double>::infinity(), "null"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
    };
    for (auto& c : cases) EXPECT_EQ(json_number(c.value), c.text) << c.value;
}

TEST(JsonNumber, FloatArrayUsesFloatWidth) {
    float values[] = {0.1f, 1.0f, std::numeric_limits<float>::quiet_NaN(), 0.333333343f};
    EXPECT_EQ(json_f32_array(values), "[0.1,1.0,null,0.33333334]");
    EXPECT_EQ(json_f32_array({}), "[]");
}

TEST(Mime, ExtensionTable) {
    struct Case {
        const char* path;
        const char* type;
    } cases[] = {
        {"index.html", "text/html; charset=utf-8"},
        {"assets/app.JS", "text/javascript; charset=utf-8"},
        {"LOGO.PNG", "image/png"},
        {"archive.tar.gz", "application/octet-stream"},
        {".hidden", "application/octet-stream"},
        {"..", "application/octet-stream"},
        {"noext", "application/octet-stream"},
        {"trailing.", "application/octet-stream"},
        {"dir.d/file", "application/octet-stream"},
        {"model.glb", "model/gltf-binary"},
        {"sky.hdr", "image/vnd.radiance"},
        {"a/b/c.woff2", "font/woff2"},
    };
    for (auto& c : cases) EXPECT_EQ(mime_for_extension(c.path), c.type) << c.path;
}

TEST(TextFormat, PlaceholdersInOrder) {
    EXPECT_EQ(format_text("Command {} not found", "x"), "Command x not found");
    EXPECT_EQ(format_text("{} and {}", 1, "two"), "1 and two");
    EXPECT_EQ(format_text("no holes", 5), "no holes");
}

TEST(SysError, OsErrorSuffix) {
    EXPECT_EQ(sys_error_text(2), "No such file or directory (os error 2)");
}

TEST(AtomicWrite, ReplacesAndLeavesNoTemporaries) {
    fs::path dir = fs::temp_directory_path() / ("kelbo-aw-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::path file = dir / "sub" / "state.json";
    ASSERT_TRUE(atomic_write(file, "one"));
    ASSERT_TRUE(atomic_write(file, "two"));
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, "two");
    EXPECT_FALSE(fs::exists(dir / "sub" / "state.json.tmp"));
    EXPECT_FALSE(fs::exists(dir / "sub" / "state.json.bak"));
    // A folder in the way is reported, not silently replaced.
    fs::create_directories(dir / "blocked");
    EXPECT_FALSE(atomic_write(dir / "blocked", "x"));
    fs::remove_all(dir);
}

TEST(StopSignal, DroppingTheSenderStops) {
    auto sender = std::make_unique<StopSender>();
    StopReceiver rx = sender->receiver();
    EXPECT_FALSE(rx.stopped());
    sender.reset();
    EXPECT_TRUE(rx.stopped());
}

TEST(StopSignal, CancellableWaitEndsEarlyOnStop) {
    boost::asio::io_context io;
    StopSender sender;
    bool result = false, done = false;
    boost::asio::co_spawn(
        io,
        [&]() -> boost::asio::awaitable<void> {
            result = co_await cancellable_wait(sender.receiver(), std::chrono::hours(1));
            done = true;
        },
        boost::asio::detached);
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        sender.stop();
    });
    io.run();
    stopper.join();
    EXPECT_TRUE(done);
    EXPECT_TRUE(result);
}

TEST(StopSignal, CancellableWaitRunsOutWithoutStop) {
    boost::asio::io_context io;
    StopSender sender;
    bool result = true;
    boost::asio::co_spawn(
        io,
        [&]() -> boost::asio::awaitable<void> {
            result = co_await cancellable_wait(sender.receiver(), std::chrono::milliseconds(1));
        },
        boost::asio::detached);
    io.run();
    EXPECT_FALSE(result);
}

#include "common/percent_decode.h"

TEST(PercentDecode, AsBrowsersDo) {
    struct Case {
        const char* in;
        std::string out;
    } cases[] = {
        {"%2Fhome%2Fa%20b.mp4", "/home/a b.mp4"},
        {"%E9%A1%B9", "\xE9\xA1\xB9"},
        {"100%", "100%"},
        {"%zz%4", "%zz%4"},
        {"%4a%4A", "JJ"},
        {"%00x", std::string("\0x", 2)},
    };
    for (auto& c : cases) EXPECT_EQ(kelbo::percent_decode(c.in), c.out) << c.in;
}
