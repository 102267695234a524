#include "common/private_folder.h"

#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/atomic_write.h"
#include "common/file_copy.h"

namespace fs = std::filesystem;
using namespace kelbo;

namespace {

// A home folder as `useradd` leaves it (0755) with a data folder an earlier version made under
// the usual umask, and a documents folder beside it.
struct Home {
    Home() {
        std::string pattern = (fs::temp_directory_path() / "kelbo-home-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
        old_umask = ::umask(022);
        ::chmod(root.c_str(), 0755);
        data = root / ".local/share/com.kelbo.canvas";
        documents = root / "Documents";
    }
    ~Home() {
        ::umask(old_umask);
        set_private_folder({});
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    void folder(const fs::path& p, mode_t mode = 0755) const {
        fs::create_directories(p);
        ::chmod(p.c_str(), mode);
    }
    void file(const fs::path& p, mode_t mode = 0644) const {
        folder(p.parent_path());
        std::ofstream(p) << "x";
        ::chmod(p.c_str(), mode);
    }
    fs::path root, data, documents;
    mode_t old_umask;
};

mode_t mode_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

TEST(PrivateFolder, AStartOverAnOpenDataFolderTakesEveryoneElseOut) {
    Home home;
    home.folder(home.data);
    home.file(home.data / ".window-state.json");
    home.file(home.data / "Kelbo-SingleInstance-Mutex-v1.lock");
    home.file(home.data / "webview/localstorage/kelbo_localhost_0.localstorage");
    home.file(home.data / "webview-cache/WebKitCache/Version 16/Records/ab/Resource/cd", 0664);
    home.file(home.data / "dist/1.2.3/index.html");
    home.file(home.data / "dist/1.2.3/tool.sh", 0755);
    home.file(home.documents / "Kelbo/夜航/project.json");
    fs::create_symlink(home.documents / "Kelbo/夜航/project.json", home.data / "linked.json");

    auto tightened = make_folder_private(home.data);
    ASSERT_TRUE(tightened) << tightened.error();
    EXPECT_EQ(*tightened, 17u); // the folder, 10 folders and 6 files below it

    for (const auto& e : fs::recursive_directory_iterator(home.data)) {
        if (e.is_symlink())
            continue;
        EXPECT_EQ(mode_of(e.path()) & 077, 0u) << e.path();
        if (e.is_directory()) {
            EXPECT_EQ(mode_of(e.path()), 0700u) << e.path();
        }
    }
    EXPECT_EQ(mode_of(home.data), 0700u);
    EXPECT_EQ(mode_of(home.data / ".window-state.json"), 0600u);
    EXPECT_EQ(mode_of(home.data / "webview/localstorage/kelbo_localhost_0.localstorage"), 0600u);
    EXPECT_EQ(mode_of(home.data / "dist/1.2.3/tool.sh"), 0700u);
    // The link is not followed: the project file it names keeps the user's modes, and so does
    // everything outside the data folder, its parents included.
    EXPECT_EQ(mode_of(home.documents / "Kelbo/夜航/project.json"), 0644u);
    EXPECT_EQ(mode_of(home.documents / "Kelbo"), 0755u);
    EXPECT_EQ(mode_of(home.root / ".local/share"), 0755u);
    EXPECT_EQ(mode_of(home.root), 0755u);

    // A second start finds the folder closed and nothing left to do below it.
    EXPECT_EQ(close_private_folder(home.data).value_or(true), false);
    EXPECT_EQ(make_folder_private(home.data).value_or(99), 0u);
    // What the web view makes meanwhile under the umask is closed at the next start.
    home.file(home.data / "webview/localstorage/new.localstorage");
    EXPECT_EQ(tighten_below(home.data), 2u); // the file, and its folder opened meanwhile
    EXPECT_EQ(mode_of(home.data / "webview/localstorage/new.localstorage"), 0600u);
}

TEST(PrivateFolder, AMissingDataFolderIsMadePrivateWithItsMissingParents) {
    Home home;
    ASSERT_TRUE(make_folder_private(home.data));
    EXPECT_EQ(mode_of(home.data), 0700u);
    EXPECT_EQ(mode_of(home.root / ".local"), 0700u);
    EXPECT_EQ(mode_of(home.root / ".local/share"), 0700u);
    EXPECT_EQ(mode_of(home.root), 0755u);
}

TEST(PrivateFolder, WhatTheProgramWritesThereIsPrivateAndElsewhereTheUmaskDecides) {
    Home home;
    set_private_folder(home.data);
    ASSERT_TRUE(make_folder_private(home.data));
    home.folder(home.documents);

    struct Case {
        fs::path in;
        mode_t folder, file;
    };
    for (const Case& c : {Case{home.data, 0700, 0600}, Case{home.documents, 0755, 0644}}) {
        SCOPED_TRACE(c.in);
        std::error_code ec;
        make_folders(c.in / "dist/incoming", ec);
        ASSERT_FALSE(ec) << ec.message();
        EXPECT_EQ(mode_of(c.in / "dist"), c.folder);
        EXPECT_EQ(mode_of(c.in / "dist/incoming"), c.folder);
        // The one write of every file, with the folders it makes and its ".bak".
        ASSERT_TRUE(replace_file(c.in / "results/r1/a.json", "1"));
        ASSERT_TRUE(replace_file(c.in / "results/r1/a.json", "2", {.keep_backup = true}));
        EXPECT_EQ(mode_of(c.in / "results"), c.folder);
        EXPECT_EQ(mode_of(c.in / "results/r1"), c.folder);
        EXPECT_EQ(mode_of(c.in / "results/r1/a.json"), c.file);
        EXPECT_EQ(mode_of(c.in / "results/r1/a.json.bak"), c.file);
        ASSERT_EQ(copy_file_to(c.in / "results/r1/a.json", c.in / "copy.json", false), 0);
        EXPECT_EQ(mode_of(c.in / "copy.json"), c.file);
    }
    // A file brought in from outside loses the rights of others on its way in.
    ASSERT_EQ(copy_file_to(home.documents / "copy.json", home.data / "in.json", false), 0);
    EXPECT_EQ(mode_of(home.data / "in.json"), 0600u);

    EXPECT_TRUE(in_private_folder(home.data));
    EXPECT_TRUE(in_private_folder(home.data / "a/../b"));
    EXPECT_FALSE(in_private_folder(home.data / "../com.kelbo.canvas-other/a"));
    EXPECT_FALSE(in_private_folder(home.data.parent_path()));
}

TEST(FileCopy, RefusesTheSourceItselfAndAnExistingTargetUnlessTold) {
    Home home;
    home.file(home.documents / "a.txt");
    home.file(home.documents / "b.txt");
    EXPECT_EQ(copy_file_to(home.documents / "a.txt", home.documents / "a.txt", true), EEXIST);
    EXPECT_EQ(copy_file_to(home.documents / "a.txt", home.documents / "b.txt", false), EEXIST);
    EXPECT_EQ(copy_file_to(home.documents / "none", home.documents / "c.txt", false), ENOENT);
    EXPECT_EQ(copy_file_to(home.documents / "a.txt", home.documents / "b.txt", true), 0);
}

} // namespace
