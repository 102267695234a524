#include "platform/fingerprint.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

#include "platform/utf8.h"

namespace kelbo::platform {

namespace fs = std::filesystem;

namespace {

constexpr const char* kNoFingerprint = "未读到 BIOS UUID 或 MachineGuid";
constexpr std::string_view kOemPlaceholder = "to be filled by o.e.m.";
// Identity files are a few dozen bytes; anything past this is not an identity.
constexpr std::size_t kMaxIdentityBytes = 4096;

char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The file's content when it can be read as text; nothing when it is missing, unreadable,
// oversized or not UTF-8.
std::optional<std::string> read_identity_file(const fs::path& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string content;
    char buffer[1024];
    bool ok = true;
    while (true) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0)
            break;
        content.append(buffer, static_cast<std::size_t>(n));
        if (content.size() > kMaxIdentityBytes) {
            ok = false;
            break;
        }
    }
    close(fd);
    if (!ok || !is_valid_utf8(content))
        return std::nullopt;
    return content;
}

std::optional<std::string> bios_candidate(const fs::path& path) {
    auto content = read_identity_file(path);
    if (!content)
        return std::nullopt;
    std::string candidate(trim_unicode_space(*content));
    if (candidate.empty() || is_oem_placeholder(candidate) || !has_significant_hex_digit(candidate))
        return std::nullopt;
    return candidate;
}

} // namespace

bool is_oem_placeholder(std::string_view text) {
    if (text.size() != kOemPlaceholder.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (ascii_lower(text[i]) != kOemPlaceholder[i])
            return false;
    return true;
}

bool has_significant_hex_digit(std::string_view text) {
    for (char c : text)
        if ((c >= '1' && c <= '9') || (c >= 'A' && c <= 'E') || (c >= 'a' && c <= 'e'))
            return true;
    return false;
}

Result<std::string> get_device_fingerprint(const FingerprintSources& sources) {
    if (auto uuid = bios_candidate(sources.bios_uuid))
        return "bios:" + *uuid;
    // Images often ship an empty /etc/machine-id, so an empty file passes on to the next one.
    for (const fs::path& path : sources.machine_id) {
        auto content = read_identity_file(path);
        if (!content)
            continue;
        std::string id(trim_unicode_space(*content));
        if (!id.empty())
            return "mg:" + id;
    }
    return fail(kNoFingerprint);
}

} // namespace kelbo::platform
