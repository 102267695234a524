#pragma once
// Running the helper programs for the media jobs and judging their outcome.
#include <filesystem>
#include <string>
#include <vector>

#include "common/result.h"

namespace kelbo::media {

// The helper's full path, or the lookup's "未找到内置 … 组件" message.
Result<std::filesystem::path> find_sidecar(const std::string& name);

// Runs the helper to its end. Exit 0 is success whatever it printed; a start failure gives
// "启动 <path> 失败：<system error>"; another exit code gives ffmpeg_failure_message of its
// error output.
Status run_sidecar(const std::filesystem::path& program, const std::vector<std::string>& args);

// What is at a path before a run, to tell afterwards whether the run wrote it.
class OutputBefore {
  public:
    explicit OutputBefore(const std::string& path);
    bool existed() const { return existed_; }
    // True when the path now holds a non-empty file that is not the untouched one seen before.
    bool written() const;

  private:
    std::string path_;
    bool existed_ = false;
    long long inode_ = 0, size_ = 0, mtime_ns_ = 0, ctime_ns_ = 0;
};

// As run_sidecar for a run that must write `output`: a run that exits 0 without leaving a
// written, non-empty file there is a failure ("处理失败：没有生成输出文件"), never a success.
Status run_sidecar_writing(const std::filesystem::path& program,
                           const std::vector<std::string>& args, const std::string& output);

// The page's path as a helper argument: unchanged, unless the helper would read it as an
// option (leading "-") or a protocol ("scheme:…", "subfile,…"); such a path is handed over as
// "./" + path, which names the same file and is always read as a plain file.
std::string path_arg(const std::string& page_path);

// `value` in fixed-point with exactly `decimals` digits after the point, correctly rounded.
std::string fixed_decimals(double value, int decimals);

// Deletes a file, ignoring every failure (including a missing file).
void remove_quietly(const std::string& path);

} // namespace kelbo::media
