#include "common/atomic_write.h"

#include <csignal>
#include <fstream>
#include <map>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace kelbo;

namespace {

struct Folder {
    Folder() {
        std::string pattern = (fs::temp_directory_path() / "kelbo-cw-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~Folder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    fs::path path;
};

std::string bytes_of(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void put(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

std::vector<std::string> names_in(const fs::path& dir) {
    std::set<std::string> names;
    for (auto& e : fs::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return {names.begin(), names.end()};
}

TEST(ConditionalWrite, TheTagNamesExactlyTheBytesAndMovesWithEveryWrite) {
    Folder dir;
    fs::path file = dir.path / "project.json";
    EXPECT_EQ(file_tag(file).value(), std::nullopt);
    put(file, "one");
    auto read = read_tagged(file);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->bytes, "one");
    EXPECT_EQ(file_tag(file).value(), read->tag);
    // "<size>-<mtime ns>-<SHA-256>"
    EXPECT_TRUE(read->tag.starts_with("3-")) << read->tag;
    EXPECT_TRUE(
        read->tag.ends_with("-7692c3ad3540bb803c020b3aee66cd8887123234ea0c6e7143c0add73ff431ed"))
        << read->tag;

    auto wrote = write_if(file, "two", Expectation::at(read->tag));
    ASSERT_TRUE(wrote);
    ASSERT_TRUE(wrote->written);
    EXPECT_NE(wrote->tag, read->tag);
    // What the writer is told is what any later reader finds.
    EXPECT_EQ(wrote->tag, read_tagged(file)->tag);
    // Same bytes, same length, written again: the time tells the versions apart.
    auto again = write_if(file, "two", Expectation::anything());
    ASSERT_TRUE(again && again->written);
    EXPECT_EQ(again->tag, file_tag(file).value());
    EXPECT_FALSE(read_tagged(dir.path));
    EXPECT_FALSE(read_tagged(dir.path / "missing"));
}

struct ExpectCase {
    const char* name;
    bool file_there;
    // "any", "absent", "present", "current", "stale"
    std::string expect;
    bool written;
};

void PrintTo(const ExpectCase& c, std::ostream* os) {
    *os << c.name;
}

class Expectations : public ::testing::TestWithParam<ExpectCase> {};

TEST_P(Expectations, WriteOrRefuseWithTheCurrentVersion) {
    const auto& c = GetParam();
    Folder dir;
    fs::path file = dir.path / "a.json";
    std::optional<FileTag> before;
    if (c.file_there) {
        put(file, "old");
        before = file_tag(file).value();
    }
    Expectation e;
    if (c.expect == "absent")
        e = Expectation::no_file();
    else if (c.expect == "present")
        e = Expectation::some_file();
    else if (c.expect == "current")
        e = Expectation::at(before.value_or("0-0-none"));
    else if (c.expect == "stale")
        e = Expectation::at("3-1-deadbeef");
    auto out = write_if(file, "new", e, {.keep_backup = true});
    ASSERT_TRUE(out);
    EXPECT_EQ(out->written, c.written);
    if (c.written) {
        EXPECT_EQ(bytes_of(file), "new");
        EXPECT_EQ(out->tag, file_tag(file).value());
        EXPECT_EQ(fs::exists(dir.path / "a.json.bak"), c.file_there);
    } else {
        // Nothing written, nothing beside: the answer is the file's version as it is.
        EXPECT_EQ(out->tag, before);
        EXPECT_EQ(c.file_there ? bytes_of(file) : "", c.file_there ? "old" : "");
        EXPECT_EQ(fs::exists(file), c.file_there);
        EXPECT_FALSE(fs::exists(dir.path / "a.json.bak"));
    }
    for (auto& name : names_in(dir.path))
        EXPECT_FALSE(name.ends_with(".tmp")) << name;
}

INSTANTIATE_TEST_SUITE_P(Table, Expectations,
                         ::testing::Values(ExpectCase{"AnyOverAFile", true, "any", true},
                                           ExpectCase{"AnyWhereNone", false, "any", true},
                                           ExpectCase{"AbsentWhereNone", false, "absent", true},
                                           ExpectCase{"AbsentOverAFile", true, "absent", false},
                                           ExpectCase{"PresentOverAFile", true, "present", true},
                                           ExpectCase{"PresentWhereNone", false, "present", false},
                                           ExpectCase{"TheVersionRead", true, "current", true},
                                           ExpectCase{"AStaleVersion", true, "stale", false},
                                           ExpectCase{"AVersionOfAFileSinceRemoved", false,
                                                      "current", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ConditionalWrite, AFailedWriteRemovesItsTempAndKeepsTheFile) {
    Folder dir;
    fs::path file = dir.path / "a.json";
    put(file, "old");
    ::chmod(file.c_str(), 0640);
    // The disk takes the first bytes of the temp file and then no more (as when it is full).
    rlimit before{};
    ::getrlimit(RLIMIT_FSIZE, &before);
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = before;
    small.rlim_cur = 4;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    auto refused = write_if(file, "new and longer", Expectation::anything(), {.keep_backup = true});
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, old_handler);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().step, WriteStep::write_temp);
    EXPECT_EQ(refused.error().code, EFBIG);
    EXPECT_EQ(bytes_of(file), "old");
    // Nothing of the failed write stays: no temp, and no copy of a version still in place.
    EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"a.json"}));

    // A written file keeps the permissions of the one it replaced.
    ASSERT_TRUE(write_if(file, "newer", Expectation::anything()));
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(bytes_of(file), "newer");
}

TEST(ConditionalWrite, TempNamesAreToldApartFromTheUsersFiles) {
    struct Case {
        const char* name;
        std::optional<std::string> target;
    };
    for (const auto& c : std::initializer_list<Case>{
             {"project.json.0123456789abcdef.tmp", "project.json"},
             {"project.json.tmp", "project.json"},
             {"a.b.json.ffffffffffffffff.tmp", "a.b.json"},
             {"notes.0123456789ABCDEF.tmp", "notes.0123456789ABCDEF"},
             {"x.json.0123.tmp", "x.json.0123"},
             {".tmp", std::nullopt},
             {"project.json", std::nullopt},
             {"project.json.bak", std::nullopt},
         })
        EXPECT_EQ(temp_target(c.name), c.target) << c.name;
}

TEST(ConditionalWrite, CleaningAFolderRemovesOnlyCrashLeftTempsOfJsonFiles) {
    Folder dir;
    for (const char* name :
         {"project.json", "project.json.bak", "project.json.0123456789abcdef.tmp",
          "pending-tasks.json.tmp", "notes.tmp", "video.mp4.0123456789abcdef.tmp",
          "project.json.bak.fedcba9876543210.tmp", "notes.bak.fedcba9876543210.tmp"})
        put(dir.path / name, "x");
    fs::create_directory(dir.path / "sub.json.tmp");
    EXPECT_EQ(remove_crash_temps(dir.path), 3u);
    EXPECT_EQ(names_in(dir.path),
              (std::vector<std::string>{"notes.bak.fedcba9876543210.tmp", "notes.tmp",
                                        "project.json", "project.json.bak", "sub.json.tmp",
                                        "video.mp4.0123456789abcdef.tmp"}));
    EXPECT_EQ(remove_crash_temps(dir.path / "missing"), 0u);
}

// Many writers that each read the file, add one to the number in it and write it back at the
// version they read, retrying when refused: no update may be lost, no write may fail, and the
// file is never seen torn, while another thread keeps clearing temp files in the folder.
TEST(ConditionalWrite, ManyThreadsOnOneFileLoseNoUpdate) {
    Folder dir;
    fs::path file = dir.path / "project.json";
    const std::string pad(64 * 1024, 'p');
    auto text = [&](long n) { return std::to_string(n) + "|" + pad; };
    ASSERT_TRUE(write_if(file, text(0), Expectation::no_file()));
    constexpr int kThreads = 8, kEach = 40;
    std::atomic<int> failures{0}, torn{0}, lies{0}, refusals{0};
    std::atomic<bool> stop{false};
    std::thread cleaner([&] {
        while (!stop)
            remove_crash_temps(dir.path);
    });
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([&] {
            for (int done = 0; done < kEach;) {
                auto read = read_tagged(file);
                if (!read) {
                    ++failures;
                    return;
                }
                auto bar = read->bytes.find('|');
                if (bar == std::string::npos || read->bytes.substr(bar + 1) != pad) {
                    ++torn;
                    return;
                }
                long n = std::stol(read->bytes.substr(0, bar));
                auto out = write_if(file, text(n + 1), Expectation::at(read->tag),
                                    {.keep_backup = true, .make_folders = false});
                if (!out) {
                    ++failures;
                    return;
                }
                if (!out->written) {
                    ++refusals;
                    // A refusal names a version other than the one read.
                    if (!out->tag || *out->tag == read->tag)
                        ++lies;
                    continue;
                }
                if (!out->tag)
                    ++lies;
                ++done;
            }
        });
    for (auto& w : writers)
        w.join();
    stop = true;
    cleaner.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(lies.load(), 0);
    EXPECT_EQ(bytes_of(file), text(kThreads * kEach));
    EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"project.json", "project.json.bak"}));
    RecordProperty("refusals", refusals.load());
}

// A refused write makes none of the folders it would have written into; one that goes through
// makes them below the folder it may make them in, and never that folder itself.
TEST(ConditionalWrite, FoldersAreMadeOnlyForAWriteThatGoesThrough) {
    Folder dir;
    fs::path project = dir.path / "proj";
    fs::create_directory(project);
    fs::path file = project / "new" / "deeper" / "a.json";
    const ReplaceOptions below{.make_folders = true, .folders_below = project};
    for (const auto& refused : {Expectation::at("3-1-deadbeef"), Expectation::some_file()}) {
        auto out = write_if(file, "x", refused, below);
        ASSERT_TRUE(out);
        EXPECT_FALSE(out->written);
        EXPECT_TRUE(fs::is_empty(project));
    }
    // A write that fails half-way (the disk takes no more bytes) takes back the folders it made.
    rlimit before{};
    ::getrlimit(RLIMIT_FSIZE, &before);
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = before;
    small.rlim_cur = 1;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    auto failed = write_if(file, "too long", Expectation::anything(), below);
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, old_handler);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().step, WriteStep::write_temp);
    EXPECT_TRUE(fs::is_empty(project));

    auto written = write_if(file, "x", Expectation::no_file(), below);
    ASSERT_TRUE(written);
    EXPECT_TRUE(written->written);
    EXPECT_EQ(bytes_of(file), "x");

    // The folder they may be made in is gone: nothing is made, not even it.
    fs::remove_all(project);
    auto gone = write_if(file, "y", Expectation::anything(), below);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().step, WriteStep::missing_root);
    EXPECT_FALSE(fs::exists(project));
}

// A refused or failed removal keeps the file; one at the current version removes it.
TEST(ConditionalWrite, RemovalsTakeTheSameConditions) {
    Folder dir;
    fs::path file = dir.path / "a.json";
    put(file, "one");
    auto tag = file_tag(file).value();
    ASSERT_TRUE(tag);
    auto stale = remove_if(file, Expectation::at("3-1-deadbeef"));
    ASSERT_TRUE(stale);
    EXPECT_FALSE(stale->written);
    EXPECT_EQ(stale->tag, tag);
    EXPECT_EQ(bytes_of(file), "one");
    auto none_match = remove_if(file, Expectation::from_lists(std::nullopt, TagSet{false, {*tag}}));
    ASSERT_TRUE(none_match);
    EXPECT_FALSE(none_match->written);
    auto current = remove_if(file, Expectation::from_lists(TagSet{false, {"x", *tag}}, std::nullopt));
    ASSERT_TRUE(current);
    EXPECT_TRUE(current->written);
    EXPECT_FALSE(fs::exists(file));
    auto missing = remove_if(file, Expectation::anything());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), ENOENT);
}

int failing_folder_sync(const fs::path&) {
    return EIO;
}

// The rename has put the new bytes in place when the folder's sync fails: the write is answered
// as written, with the version of those bytes, and the failure is logged. A retry at the
// version it was answered then lands.
TEST(ConditionalWrite, AFolderSyncFailingAfterTheRenameAnswersWritten) {
    Folder dir;
    fs::path file = dir.path / "a.json";
    put(file, "old");
    auto before = file_tag(file).value();
    ASSERT_TRUE(before);
    set_folder_sync_for_tests(&failing_folder_sync);
    ::testing::internal::CaptureStderr();
    auto out = write_if(file, "new", Expectation::at(*before), {.keep_backup = true});
    std::string logged = ::testing::internal::GetCapturedStderr();
    set_folder_sync_for_tests(nullptr);
    ASSERT_TRUE(out);
    EXPECT_TRUE(out->written);
    EXPECT_EQ(bytes_of(file), "new");
    EXPECT_EQ(out->tag, file_tag(file).value());
    EXPECT_NE(logged.find("folder sync after writing " + file.string() + " failed: "),
              std::string::npos)
        << logged;
    EXPECT_NE(logged.find("os error 5"), std::string::npos) << logged;
    EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"a.json", "a.json.bak"}));
    auto next = write_if(file, "newer", Expectation::at(*out->tag));
    ASSERT_TRUE(next);
    EXPECT_TRUE(next->written);
}

} // namespace
