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

int temps_in(const fs::path& dir) {
    int n = 0;
    for (auto& e : fs::directory_iterator(dir))
        n += e.path().extension() == ".tmp";
    return n;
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
        EXPECT_EQ(temps_in(dir.path), 0);
    }
}

TEST(ReplaceFile, FailuresNameTheirStep) {
    Scratch dir;
    std::ofstream(dir.path / "plain") << "x";
    auto parent = replace_file(dir.path / "plain" / "a.json", "y");
    ASSERT_FALSE(parent);
    EXPECT_EQ(parent.error().step, WriteStep::make_folder);

    // A folder in the target's place is refused before anything is written beside it.
    fs::create_directory(dir.path / "folder");
    auto folder = replace_file(dir.path / "folder", "x");
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().step, WriteStep::replace);
    EXPECT_EQ(folder.error().code, EISDIR);
    EXPECT_TRUE(fs::is_directory(dir.path / "folder"));
    EXPECT_EQ(temps_in(dir.path), 0);

    // A folder that cannot take the temp file fails at writing it.
    auto missing = replace_file(dir.path / "none" / "a.json", "x", {.make_folders = false});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().step, WriteStep::write_temp);
    EXPECT_EQ(missing.error().code, ENOENT);
    EXPECT_FALSE(fs::exists(dir.path / "none"));
}

} // namespace
