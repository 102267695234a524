#include "../support/file_bytes.h"
#include "lib/fs_access.h"
#include "lib/fs_plugin.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using Json = nlohmann::json;
using kelbo::CommandAnswer;
using kelbo::FsAccess;

namespace {

FsAccess allow_all() {
    return {[](std::string_view, const fs::path&) -> kelbo::Status { return {}; }};
}

std::string all_bytes() {
    std::string bytes;
    for (int i = 0; i < 256; ++i)
        bytes.push_back(static_cast<char>(i));
    return bytes;
}

class FsPluginTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "kelbo-fs-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir_, ec);
    }

    std::string at(const std::string& name) const { return (dir_ / name).string(); }

    CommandAnswer call(const std::string& command, Json args,
                       const std::optional<std::string>& binary = std::nullopt,
                       const FsAccess& access = allow_all()) {
        auto answer = kelbo::fs_plugin_call(command, args, binary, access);
        if (!answer) {
            ADD_FAILURE() << "unknown command " << command;
            return CommandAnswer::error("unknown");
        }
        return *answer;
    }
    // The JSON value of a successful answer.
    Json value(const std::string& command, Json args,
               const std::optional<std::string>& binary = std::nullopt) {
        auto answer = call(command, std::move(args), binary);
        // A text answer is the value the page receives: the string, or the object with its text
        // member.
        if (answer.kind == CommandAnswer::Kind::text)
            return Json(answer.data);
        EXPECT_EQ(answer.kind, CommandAnswer::Kind::json) << command << ": " << answer.data;
        if (answer.kind != CommandAnswer::Kind::json)
            return Json();
        Json out = Json::parse(answer.data);
        if (!answer.text_member.empty())
            out[answer.text_member] = answer.text;
        return out;
    }
    std::string error_of(const std::string& command, Json args,
                         const std::optional<std::string>& binary = std::nullopt,
                         const FsAccess& access = allow_all()) {
        auto answer = call(command, std::move(args), binary, access);
        EXPECT_EQ(answer.kind, CommandAnswer::Kind::error)
            << command << " answered " << answer.data;
        return answer.data;
    }

    static std::string read(const fs::path& p) { return kelbo::test::read_file(p); }
    static void write(const fs::path& p, const std::string& bytes) {
        kelbo::test::write_file(p, bytes);
    }

    fs::path dir_;
};

TEST_F(FsPluginTest, TextAndBinaryRoundTrips) {
    std::string text = "第一行 line\n{\"k\": \"值\"}\n";
    EXPECT_TRUE(value("write_text_file", {{"path", at("a.json")}, {"contents", text}}).is_null());
    EXPECT_EQ(value("read_text_file", {{"path", at("a.json")}}), text);

    value("write_text_file", {{"path", at("a.json")}, {"contents", "tail"}, {"append", true}});
    EXPECT_EQ(read(dir_ / "a.json"), text + "tail");
    value("write_text_file", {{"path", at("a.json")}, {"contents", "new"}});
    EXPECT_EQ(read(dir_ / "a.json"), "new");

    // Bytes that arrive as a binary argument come back unchanged as raw bytes.
    std::string bytes = all_bytes() + all_bytes();
    ASSERT_EQ(error_of("write_file", {{"path", at("bin/b.dat")}}, bytes),
              "No such file or directory (os error 2)");
    fs::create_directory(dir_ / "bin");
    EXPECT_TRUE(value("write_file", {{"path", at("bin/b.dat")}}, bytes).is_null());
    auto answer = call("read_file", {{"path", at("bin/b.dat")}});
    EXPECT_EQ(answer.kind, CommandAnswer::Kind::bytes);
    EXPECT_EQ(answer.data, bytes);

    // Without a binary argument a JSON array of numbers is taken as the bytes.
    Json numbers = Json::array();
    for (unsigned char c : all_bytes())
        numbers.push_back(static_cast<int>(c));
    value("write_file", {{"path", at("c.dat")}, {"data", numbers}});
    EXPECT_EQ(read(dir_ / "c.dat"), all_bytes());
    EXPECT_EQ(error_of("write_file", {{"path", at("c.dat")}, {"data", {1, 256}}}),
              "invalid argument `data` for command `write_file`");
    EXPECT_EQ(read(dir_ / "c.dat"), all_bytes());

    // Text that is not UTF-8 is refused by name, never handed over with replacement characters;
    // its bytes still read whole.
    write(dir_ / "latin1.txt", "caf\xe9");
    EXPECT_EQ(error_of("read_text_file", {{"path", at("latin1.txt")}}), kelbo::kNotUtf8Text);
    EXPECT_EQ(call("read_file", {{"path", at("latin1.txt")}}).data, "caf\xe9");
}

TEST_F(FsPluginTest, FoldersAndEntries) {
    EXPECT_FALSE(value("exists", {{"path", at("p/q/r")}}).get<bool>());
    EXPECT_NE(error_of("mkdir", {{"path", at("p/q/r")}}).find("(os error 2)"), std::string::npos);
    value("mkdir", {{"path", at("p/q/r")}, {"recursive", true}});
    value("mkdir", {{"path", at("p/q/r")}, {"recursive", true}}); // already there: fine
    EXPECT_EQ(error_of("mkdir", {{"path", at("p/q/r")}}), "File exists (os error 17)");
    EXPECT_TRUE(value("exists", {{"path", at("p/q/r")}}).get<bool>());
    EXPECT_TRUE(value("exists", {{"path", at("p/q/r/")}}).get<bool>());

    write(dir_ / "p" / "file.txt", "x");
    fs::create_directory_symlink(dir_ / "p" / "q", dir_ / "p" / "link");
    auto entries = value("read_dir", {{"path", at("p")}});
    ASSERT_TRUE(entries.is_array());
    std::vector<std::string> seen;
    for (auto& e : entries)
        seen.push_back(e["name"].get<std::string>() + ":" + (e["isDirectory"] ? "d" : "-") +
                       (e["isFile"] ? "f" : "-") + (e["isSymlink"] ? "l" : "-"));
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"file.txt:-f-", "link:--l", "q:d--"}));
    EXPECT_EQ(error_of("read_dir", {{"path", at("p/file.txt")}}), "Not a directory (os error 20)");

    // Removing a link to a folder removes the link, never what it points to.
    value("remove", {{"path", at("p/link")}, {"recursive", true}});
    EXPECT_TRUE(fs::exists(dir_ / "p" / "q" / "r"));
    EXPECT_EQ(error_of("remove", {{"path", at("p")}}), "Directory not empty (os error 39)");
    value("remove", {{"path", at("p/q/r")}});
    EXPECT_FALSE(fs::exists(dir_ / "p" / "q" / "r"));
    value("remove", {{"path", at("p")}, {"recursive", true}});
    EXPECT_FALSE(fs::exists(dir_ / "p"));
    EXPECT_EQ(error_of("remove", {{"path", at("p")}}), "No such file or directory (os error 2)");
}

TEST_F(FsPluginTest, RenameCopyStatTruncate) {
    write(dir_ / "one.txt", "hello world");
    value("rename", {{"oldPath", at("one.txt")}, {"newPath", at("two.txt")}});
    EXPECT_FALSE(fs::exists(dir_ / "one.txt"));
    EXPECT_EQ(read(dir_ / "two.txt"), "hello world");

    write(dir_ / "three.txt", "old");
    value("copy_file", {{"fromPath", at("two.txt")}, {"toPath", at("three.txt")}});
    EXPECT_EQ(read(dir_ / "three.txt"), "hello world");
    // A copy onto itself fails and leaves the file whole.
    error_of("copy_file", {{"fromPath", at("two.txt")}, {"toPath", at("two.txt")}});
    EXPECT_EQ(read(dir_ / "two.txt"), "hello world");
    EXPECT_EQ(error_of("copy_file", {{"fromPath", at("none")}, {"toPath", at("x")}}),
              "No such file or directory (os error 2)");

    auto info = value("stat", {{"path", at("two.txt")}});
    EXPECT_TRUE(info["isFile"].get<bool>());
    EXPECT_FALSE(info["isDirectory"].get<bool>());
    EXPECT_FALSE(info["isSymlink"].get<bool>());
    EXPECT_EQ(info["size"], 11);
    EXPECT_TRUE(info["mtime"].is_number_integer());
    EXPECT_GT(info["mtime"].get<std::int64_t>(), 1'500'000'000'000); // milliseconds
    EXPECT_TRUE(info["atime"].is_number_integer());
    EXPECT_TRUE(info["birthtime"].is_null() || info["birthtime"].is_number_integer());
    EXPECT_FALSE(info["readonly"].get<bool>());
    ::chmod((dir_ / "two.txt").c_str(), 0444);
    EXPECT_TRUE(value("stat", {{"path", at("two.txt")}})["readonly"].get<bool>());
    EXPECT_TRUE(value("stat", {{"path", dir_.string()}})["isDirectory"].get<bool>());
    EXPECT_EQ(error_of("stat", {{"path", at("none")}}), "No such file or directory (os error 2)");

    value("truncate", {{"path", at("three.txt")}, {"len", 5}});
    EXPECT_EQ(read(dir_ / "three.txt"), "hello");
    value("truncate", {{"path", at("three.txt")}});
    EXPECT_EQ(read(dir_ / "three.txt"), "");
    // truncate never creates a file.
    EXPECT_EQ(error_of("truncate", {{"path", at("none")}}),
              "No such file or directory (os error 2)");
    EXPECT_FALSE(fs::exists(dir_ / "none"));
}

TEST_F(FsPluginTest, FileHandles) {
    auto rid = value("create", {{"path", at("h.dat")}});
    ASSERT_TRUE(rid.is_number_unsigned());
    EXPECT_EQ(value("write", {{"rid", rid}}, all_bytes()), 256);
    EXPECT_EQ(value("write", {{"rid", rid}, {"data", {65, 66}}}), 2);
    EXPECT_EQ(read(dir_ / "h.dat"), all_bytes() + "AB");
    value("ftruncate", {{"rid", rid}, {"len", 3}});
    EXPECT_EQ(read(dir_ / "h.dat").size(), 3u);
    value("close", {{"rid", rid}});
    std::string closed = "bad resource id " + rid.dump();
    EXPECT_EQ(error_of("write", {{"rid", rid}}, "x"), closed);
    EXPECT_EQ(error_of("close", {{"rid", rid}}), closed);

    struct OpenCase {
        Json options;
        std::string before, expected;
    };
    const OpenCase cases[] = {
        {{{"write", true}}, "abcdef", "XYcdef"},
        {{{"append", true}}, "abc", "abcXY"},
        {{{"write", true}, {"truncate", true}}, "abcdef", "XY"},
        {{{"write", true}, {"create", true}}, "", "XY"},
        {{{"write", true}, {"createNew", true}}, "", "XY"},
    };
    for (const auto& c : cases) {
        fs::path p = dir_ / "open.dat";
        fs::remove(p);
        if (!c.before.empty())
            write(p, c.before);
        Json args = c.options;
        args["path"] = p.string();
        auto handle = value("open", args);
        ASSERT_TRUE(handle.is_number()) << c.options.dump();
        EXPECT_EQ(value("write", {{"rid", handle}}, "XY"), 2);
        value("close", {{"rid", handle}});
        EXPECT_EQ(read(p), c.expected) << c.options.dump();
    }

    write(dir_ / "exists.dat", "keep");
    struct Refused {
        Json options;
        std::string error;
    };
    const Refused refused[] = {
        {{{"read", false}}, "Invalid argument (os error 22)"},
        {{{"create", true}}, "Invalid argument (os error 22)"},
        {{{"append", true}, {"truncate", true}}, "Invalid argument (os error 22)"},
        {{{"write", true}, {"createNew", true}}, "File exists (os error 17)"},
        {{{"write", "yes"}}, "invalid argument `write` for command `open`"},
    };
    for (const auto& r : refused) {
        Json args = r.options;
        args["path"] = at("exists.dat");
        EXPECT_EQ(error_of("open", args), r.error) << r.options.dump();
    }
    EXPECT_EQ(read(dir_ / "exists.dat"), "keep");
    EXPECT_EQ(error_of("open", {{"path", at("missing.dat")}, {"write", true}}),
              "No such file or directory (os error 2)");
}

TEST_F(FsPluginTest, RefusedPathsTouchNothing) {
    write(dir_ / "keep.txt", "keep");
    std::string forbidden_dir = at("forbidden");
    FsAccess scoped{[&](std::string_view, const fs::path& p) -> kelbo::Status {
        if (p.string().rfind(forbidden_dir, 0) == 0)
            return kelbo::fail("forbidden path: " + p.string());
        return {};
    }};
    struct Case {
        std::string command;
        Json args;
        std::string error;
        FsAccess access;
    };
    std::string up = at("sub/../keep.txt");
    std::string nul = at("keep.txt") + std::string(1, '\0') + "x";
    const Case cases[] = {
        {"write_text_file",
         {{"path", "relative.txt"}, {"contents", "x"}},
         "forbidden path: relative.txt",
         allow_all()},
        {"remove", {{"path", up}}, "forbidden path: " + up, allow_all()},
        {"remove",
         {{"path", at("..")}, {"recursive", true}},
         "forbidden path: " + at(".."),
         allow_all()},
        {"read_file", {{"path", nul}}, "forbidden path: " + nul, allow_all()},
        {"mkdir", {{"path", forbidden_dir}}, "forbidden path: " + forbidden_dir, scoped},
        {"rename",
         {{"oldPath", at("keep.txt")}, {"newPath", forbidden_dir}},
         "forbidden path: " + forbidden_dir,
         scoped},
        {"copy_file",
         {{"fromPath", at("keep.txt")}, {"toPath", forbidden_dir}},
         "forbidden path: " + forbidden_dir,
         scoped},
        {"create", {{"path", forbidden_dir}}, "forbidden path: " + forbidden_dir, scoped},
        {"exists", {{"path", at("keep.txt")}}, "forbidden path: " + at("keep.txt"), FsAccess{}},
        {"read_text_file", {}, "invalid argument `path` for command `read_text_file`", allow_all()},
        {"rename",
         {{"oldPath", at("keep.txt")}},
         "invalid argument `newPath` for command `rename`",
         allow_all()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(error_of(c.command, c.args, std::nullopt, c.access), c.error) << c.command;
    EXPECT_EQ(read(dir_ / "keep.txt"), "keep");
    EXPECT_FALSE(fs::exists(dir_ / "forbidden"));
    EXPECT_FALSE(fs::exists(dir_.parent_path() / "relative.txt"));

    // The check hears the command and each path the call names.
    std::vector<std::string> asked;
    FsAccess recording{[&](std::string_view command, const fs::path& p) -> kelbo::Status {
        asked.push_back(std::string(command) + " " + p.string());
        return {};
    }};
    EXPECT_EQ(call("copy_file", {{"fromPath", at("keep.txt")}, {"toPath", at("copy.txt")}},
                   std::nullopt, recording)
                  .kind,
              CommandAnswer::Kind::json);
    EXPECT_EQ(asked, (std::vector<std::string>{"copy_file " + at("keep.txt"),
                                               "copy_file " + at("copy.txt")}));

    EXPECT_FALSE(
        kelbo::fs_plugin_call("message", {{"path", at("keep.txt")}}, std::nullopt, allow_all()));
}

TEST_F(FsPluginTest, GrantedScopesReachAppDataOnlyForCreateAndTruncate) {
    fs::path app = dir_ / "app";
    fs::create_directory(app);
    FsAccess granted = kelbo::granted_fs_access(app);
    std::string outside = at("project/clip.bin");
    std::string inside = (app / "update" / "clip.bin").string();
    fs::create_directories(dir_ / "project");
    fs::create_directories(app / "update");

    for (std::string command : {"create", "truncate"})
        EXPECT_EQ(error_of(command, {{"path", outside}}, std::nullopt, granted),
                  "forbidden path: " + outside)
            << command;
    EXPECT_FALSE(fs::exists(outside));
    EXPECT_EQ(call("write_file", {{"path", outside}}, "abc", granted).kind,
              CommandAnswer::Kind::json);
    EXPECT_EQ(read(outside), "abc");

    auto rid = call("create", {{"path", inside}}, std::nullopt, granted);
    ASSERT_EQ(rid.kind, CommandAnswer::Kind::json) << rid.data;
    EXPECT_EQ(call("write", {{"rid", Json::parse(rid.data)}}, "xyz", granted).data, "3");
    EXPECT_EQ(call("close", {{"rid", Json::parse(rid.data)}}, std::nullopt, granted).data, "null");
    EXPECT_EQ(call("truncate", {{"path", inside}, {"len", 1}}, std::nullopt, granted).data, "null");
    EXPECT_EQ(read(inside), "x");
}

TEST_F(FsPluginTest, HandlesFromManyThreads) {
    constexpr int kThreads = 8, kRounds = 50;
    std::vector<std::vector<std::uint64_t>> rids(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            FsAccess access = allow_all();
            std::string path = at(std::string("t").append(std::to_string(t)));
            for (int r = 0; r < kRounds; ++r) {
                auto created =
                    kelbo::fs_plugin_call("create", {{"path", path}}, std::nullopt, access);
                if (!created || created->kind != CommandAnswer::Kind::json)
                    return;
                auto rid = Json::parse(created->data).get<std::uint64_t>();
                rids[t].push_back(rid);
                kelbo::fs_plugin_call("write", {{"rid", rid}}, std::string("ab"), access);
                kelbo::fs_plugin_call("close", {{"rid", rid}}, std::nullopt, access);
            }
        });
    for (auto& th : threads)
        th.join();
    std::vector<std::uint64_t> all;
    for (auto& list : rids)
        all.insert(all.end(), list.begin(), list.end());
    ASSERT_EQ(all.size(), static_cast<std::size_t>(kThreads * kRounds));
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end())
        << "a rid was handed out twice";
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(read(at(std::string("t").append(std::to_string(t)))), "ab");
}

} // namespace

namespace {

// Both text writes put the engine's UTF-8 on disk byte for byte, and both reads give valid UTF-8
// back as a plain text answer (carried beside the JSON, never escaped into it), whatever its size.
// A file that is not UTF-8 is refused by the plain read; the tagged read (project files, which
// are UTF-8) still answers it as JSON, with replacement characters.
TEST_F(FsPluginTest, TextsOfEverySizeRoundTripByteForByte) {
    std::string four_mb;
    while (four_mb.size() < 4u << 20)
        four_mb += "远景，雨夜的街口 {\"镜头\": \"推\\n\"}\n";
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {{"empty", ""}, {"CJK", "第一行\n{\"k\": \"值\"}"}, {"4 MB", four_mb}};
    for (const Case& c : cases) {
        const std::string path = at(std::string(c.name) + ".json");
        value("write_text_file", {{"path", path}, {"contents", c.text}});
        EXPECT_EQ(read(path), c.text) << c.name;
        auto plain = call("read_text_file", {{"path", path}});
        EXPECT_EQ(plain.kind, CommandAnswer::Kind::text) << c.name;
        EXPECT_EQ(plain.data, c.text) << c.name;

        Json done = value("write_text_file_if", {{"path", path}, {"contents", c.text + "!"}});
        EXPECT_EQ(done["written"], true) << c.name;
        EXPECT_EQ(read(path), c.text + "!") << c.name;
        auto tagged = call("read_text_file_tagged", {{"path", path}});
        EXPECT_EQ(tagged.kind, CommandAnswer::Kind::json) << c.name;
        EXPECT_EQ(tagged.text_member, "contents") << c.name;
        EXPECT_EQ(tagged.text, c.text + "!") << c.name;
        EXPECT_EQ(Json::parse(tagged.data)["tag"], done["tag"]) << c.name;
    }

    const std::string broken = "caf\xe9 \xe4\xb8"; // Latin-1, then a cut-off character
    write(dir_ / "broken.txt", broken);
    auto plain = call("read_text_file", {{"path", at("broken.txt")}});
    EXPECT_EQ(plain.kind, CommandAnswer::Kind::error);
    EXPECT_EQ(plain.data, kelbo::kNotUtf8Text);
    auto tagged = call("read_text_file_tagged", {{"path", at("broken.txt")}});
    EXPECT_TRUE(tagged.text_member.empty());
    EXPECT_EQ(Json::parse(tagged.data)["contents"], "caf\xef\xbf\xbd \xef\xbf\xbd");

    // A missing or non-text "contents" is refused and writes nothing.
    for (const char* command : {"write_text_file", "write_text_file_if"}) {
        EXPECT_EQ(error_of(command, {{"path", at("none.json")}}),
                  std::string("invalid argument `contents` for command `") + command + "`");
        EXPECT_EQ(error_of(command, {{"path", at("none.json")}, {"contents", 3}}),
                  std::string("invalid argument `contents` for command `") + command + "`");
    }
    EXPECT_FALSE(fs::exists(dir_ / "none.json"));
}

// A file far larger than memory (sparse, so it costs no disk) is refused at once, with the
// system's own words, instead of ending the program in a failed allocation.
TEST_F(FsPluginTest, AFileLargerThanTheBridgeCarriesIsRefusedUnread) {
    const fs::path huge = dir_ / "huge.bin";
    write(huge, "");
    ASSERT_EQ(::truncate(huge.c_str(), off_t{1} << 40), 0); // 1 TiB
    for (const char* command : {"read_file", "read_text_file"})
        EXPECT_EQ(error_of(command, {{"path", huge.string()}}), "File too large (os error 27)")
            << command;
    // Just inside the limit is not this test's to read; a small file still reads.
    write(dir_ / "small.txt", "ok");
    EXPECT_EQ(value("read_text_file", {{"path", at("small.txt")}}), "ok");
}

} // namespace
