#include "media/sidecar_run.h"

#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "common/text_format.h"
#include "media/failure_message.h"
#include "media/media_texts.h"
#include "media/utf8_text.h"
#include "platform/process.h"
#include "platform/sidecar_lookup.h"

namespace kelbo::media {

Result<std::filesystem::path> find_sidecar(const std::string& name) {
    return platform::find_sidecar(name);
}

Status run_sidecar(const std::filesystem::path& program, const std::vector<std::string>& args) {
    auto out = platform::run_process(program, args);
    if (!out)
        return fail(format_text(texts::kStartFailed, program.string(), out.error()));
    if (out->exit_code == 0)
        return {};
    return fail(ffmpeg_failure_message(decode_utf8_lossy(out->stderr_bytes)));
}

namespace {
long long nanos(const timespec& t) {
    return static_cast<long long>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}
} // namespace

OutputBefore::OutputBefore(const std::string& path) : path_(path) {
    struct stat st {};
    if (::stat(path_.c_str(), &st) != 0)
        return;
    existed_ = true;
    inode_ = static_cast<long long>(st.st_ino);
    size_ = static_cast<long long>(st.st_size);
    mtime_ns_ = nanos(st.st_mtim);
    ctime_ns_ = nanos(st.st_ctim);
}

bool OutputBefore::written() const {
    struct stat st {};
    if (::stat(path_.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0)
        return false;
    if (!existed_)
        return true;
    // A helper that never opened the output (a frame past the end) leaves an older file as it
    // was; one that wrote it changed its times or replaced it.
    return static_cast<long long>(st.st_ino) != inode_ ||
           static_cast<long long>(st.st_size) != size_ || nanos(st.st_mtim) != mtime_ns_ ||
           nanos(st.st_ctim) != ctime_ns_;
}

Status run_sidecar_writing(const std::filesystem::path& program,
                           const std::vector<std::string>& args, const std::string& output) {
    OutputBefore before(output);
    if (auto ran = run_sidecar(program, args); !ran)
        return ran;
    if (!before.written())
        return fail(texts::kNoOutput);
    return {};
}

std::string path_arg(const std::string& page_path) {
    // The characters a protocol name may consist of, as the helper reads them.
    constexpr const char* kSchemeChars =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.";
    if (page_path.empty())
        return page_path;
    std::size_t scheme_len = std::strspn(page_path.c_str(), kSchemeChars);
    bool misread = page_path[0] == '-' || page_path.starts_with("subfile,") ||
                   (scheme_len < page_path.size() && page_path[scheme_len] == ':');
    return misread ? "./" + page_path : page_path;
}

std::string fixed_decimals(double value, int decimals) {
    // Adding 0.0 turns -0 into 0, so a zero never comes out as "-0.000".
    value += 0.0;
    // A double's integer part alone can take over 300 digits: the text is measured first.
    int length = std::snprintf(nullptr, 0, "%.*f", decimals, value);
    if (length <= 0)
        return {};
    std::string text(static_cast<std::size_t>(length), '\0');
    std::snprintf(text.data(), text.size() + 1, "%.*f", decimals, value);
    return text;
}

void remove_quietly(const std::string& path) {
    (void)::unlink(path.c_str());
}

} // namespace kelbo::media
