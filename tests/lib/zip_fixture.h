#pragma once
// Writes small ZIP archives for the tests, field by field, so that each header can be bent.
#include <cstdint>
#include <string>
#include <vector>

namespace kelbo::test {

struct ZipEntry {
    std::string name{};
    std::string data{};
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::string extra{};
    // When set, written in place of data.size() (the data stays as given).
    std::int64_t packed_size = -1;
    std::int64_t size = -1;
    std::uint32_t crc = 0;
};

inline void put_u16(std::string& out, std::uint32_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8 & 0xFF));
}
inline void put_u32(std::string& out, std::uint32_t v) {
    put_u16(out, v & 0xFFFF);
    put_u16(out, v >> 16);
}

inline std::string local_entry(const ZipEntry& e) {
    std::string out;
    put_u32(out, 0x04034B50);
    put_u16(out, 10);
    put_u16(out, e.flags);
    put_u16(out, e.method);
    put_u16(out, 0);
    put_u16(out, 0);
    put_u32(out, e.crc);
    auto n = static_cast<std::uint32_t>(e.data.size());
    put_u32(out, e.packed_size >= 0 ? static_cast<std::uint32_t>(e.packed_size) : n);
    put_u32(out, e.size >= 0 ? static_cast<std::uint32_t>(e.size) : n);
    put_u16(out, static_cast<std::uint32_t>(e.name.size()));
    put_u16(out, static_cast<std::uint32_t>(e.extra.size()));
    out += e.name;
    out += e.extra;
    out += e.data;
    return out;
}

// Only the end-of-central-directory record: the 22-byte empty archive.
inline std::string end_record() {
    std::string out;
    put_u32(out, 0x06054B50);
    out.append(18, '\0');
    return out;
}

inline std::string zip_of(const std::vector<ZipEntry>& entries) {
    std::string out;
    for (const auto& e : entries)
        out += local_entry(e);
    return out + end_record();
}

} // namespace kelbo::test
