#include "common/atomic_write.h"

#include <atomic>
#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace kelbo;

namespace {

struct Scratch {
    Scratch() {
        std::string pattern = (fs::temp_directory_path() / "kelbo-aw-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    fs::path path;
};

std::string content(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(ReplaceFile, TheTargetIsNeverMissingWhileItIsReplaced) {
    for (bool keep_backup : {false, true}) {
        Scratch dir;
        fs::path file = dir.path / "canvas.json";
        ASSERT_TRUE(replace_file(file, "first"));
        std::atomic<bool> done{false};
        std::atomic<int> missing{0};
        std::thread watcher([&] {
            struct stat st {};
            while (!done)
                if (::stat(file.c_str(), &st) != 0)
                    ++missing;
        });
        for (int i = 0; i < 200; ++i)
            ASSERT_TRUE(
                replace_file(file, "content " + std::to_string(i), {.keep_backup = keep_backup}));
        done = true;
        watcher.join();
        EXPECT_EQ(missing.load(), 0) << "keep_backup " << keep_backup;
        EXPECT_EQ(content(file), "content 199");
        EXPECT_EQ(fs::exists(file.string() + ".bak"), keep_backup);
        EXPECT_FALSE(fs::exists(file.string() + ".tmp"));
    }
}

TEST(ReplaceFile, FailuresNameTheirStep) {
    Scratch dir;
    std::ofstream(dir.path / "plain") << "x";
    auto parent = replace_file(dir.path / "plain" / "a.json", "y");
    ASSERT_FALSE(parent);
    EXPECT_EQ(parent.error().step, WriteStep::make_folder);

    fs::create_directory(dir.path / "folder");
    auto folder = replace_file(dir.path / "folder", "x", {.keep_temp_on_failure = true});
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().step, WriteStep::replace);
    EXPECT_EQ(folder.error().code, EISDIR);
    EXPECT_EQ(content(dir.path / "folder.tmp"), "x");
    EXPECT_TRUE(fs::is_directory(dir.path / "folder"));

    fs::remove(dir.path / "folder.tmp");
    EXPECT_FALSE(replace_file(dir.path / "folder", "x"));
    EXPECT_FALSE(fs::exists(dir.path / "folder.tmp"));
}

} // namespace
