#pragma once
// Shared pieces of the media tests: temporary folders, small files, and the recording fake
// ffmpeg/ffprobe of tests/fakes.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "common/result.h"
#include "platform/sidecar_lookup.h"

namespace kelbo::media::testing {

namespace fs = std::filesystem;

struct TempDir {
    fs::path path;
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "kelbo-media-XXXXXX").string();
        path = ::mkdtemp(tmpl.data());
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string operator/(const std::string& name) const { return (path / name).string(); }
};

inline void write_file(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

inline std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Reply {
    std::optional<int> exit = std::nullopt;
    std::string stdout_bytes = {};
    std::string stderr_bytes = {};
    std::optional<std::string> output = std::nullopt; // written to the call's last argument
};

// Puts the recording fake in place as bin/ffmpeg and bin/ffprobe of the helper lookup, for the
// life of the object. Calls are numbered from 1 in the order they were made.
class FakeHelpers {
  public:
    FakeHelpers() {
        const fs::path fake = fs::path(KELBO_SOURCE_DIR) / "tests" / "fakes" / "fake-ffmpeg";
        fs::create_directories(root_.path / "bin");
        fs::create_symlink(fake, root_.path / "bin" / "ffmpeg");
        fs::create_symlink(fake, root_.path / "bin" / "ffprobe");
        fs::create_directories(root_.path / "state");
        fs::create_directories(root_.path / "work");
        ::setenv("KELBO_FAKE_DIR", (root_.path / "state").c_str(), 1);
        platform::set_sidecar_dir_for_tests(root_.path);
    }
    ~FakeHelpers() {
        platform::set_sidecar_dir_for_tests(std::nullopt);
        ::unsetenv("KELBO_FAKE_DIR");
    }

    // Where test files go.
    std::string work(const std::string& name) const {
        return (root_.path / "work" / name).string();
    }
    fs::path root() const { return root_.path; }

    // The answer of call `n`, or of every call of `name` ("ffmpeg", "ffprobe") without one.
    void reply(int n, const Reply& r) { put(std::to_string(n), r); }
    void reply(const std::string& name, const Reply& r) { put(name, r); }

    // Each call's argv, the program's name first.
    std::vector<std::vector<std::string>> calls() const {
        std::vector<std::vector<std::string>> all;
        for (int n = 1;; ++n) {
            fs::path p = root_.path / "state" / "calls" / std::to_string(n);
            if (!fs::exists(p))
                break;
            std::string bytes = read_file(p);
            std::vector<std::string> argv;
            std::size_t start = 0;
            for (std::size_t i = 0; i < bytes.size(); ++i) {
                if (bytes[i] == '\0') {
                    argv.push_back(bytes.substr(start, i - start));
                    start = i + 1;
                }
            }
            all.push_back(std::move(argv));
        }
        return all;
    }

  private:
    void put(const std::string& key, const Reply& r) {
        fs::path d = root_.path / "state" / "reply" / key;
        fs::create_directories(d);
        if (r.exit)
            write_file(d / "exit", std::to_string(*r.exit));
        if (!r.stdout_bytes.empty())
            write_file(d / "stdout", r.stdout_bytes);
        if (!r.stderr_bytes.empty())
            write_file(d / "stderr", r.stderr_bytes);
        if (r.output)
            write_file(d / "output", *r.output);
    }

    TempDir root_;
};

// ffprobe's JSON for a file with the given tracks and format duration.
inline std::string probe_json(bool video, bool audio, const std::string& duration) {
    std::string streams;
    if (video)
        streams += R"({"index":0,"codec_type":"video"})";
    if (audio)
        streams += std::string(video ? "," : "") + R"({"index":1,"codec_type":"audio"})";
    return R"({"streams":[)" + streams + R"(],"format":{"duration":")" + duration + R"("}})";
}

// A command's error text, or "(success)", so a failed expectation shows what went wrong.
template <class T> std::string error_of(const Result<T>& r) {
    return r ? "(success)" : r.error();
}

} // namespace kelbo::media::testing
