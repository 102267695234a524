#include "media/movie_header.h"

#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/big_endian.h"
#include "common/unique_fd.h"

namespace kelbo::media {

namespace {

// Far more boxes than a file of ours holds; a bound, so that a hostile file cannot keep us long.
constexpr int kMaxBoxes = 4096;

struct Box {
    char type[4];
    std::uint64_t body = 0; // offset of the content
    std::uint64_t end = 0;  // offset just past the box
};

class Reader {
  public:
    explicit Reader(int fd) : fd_(fd) {}

    bool read_at(std::uint64_t offset, unsigned char* out, std::size_t n) const {
        std::size_t done = 0;
        while (done < n) {
            ssize_t got = ::pread(fd_, out + done, n - done, static_cast<off_t>(offset + done));
            if (got <= 0)
                return false;
            done += static_cast<std::size_t>(got);
        }
        return true;
    }

    // The box at `offset`, which must lie inside [offset, limit).
    std::optional<Box> box_at(std::uint64_t offset, std::uint64_t limit) const {
        unsigned char head[16];
        if (limit < offset || limit - offset < 8 || !read_at(offset, head, 8))
            return std::nullopt;
        Box box;
        for (int i = 0; i < 4; ++i)
            box.type[i] = static_cast<char>(head[4 + i]);
        std::uint64_t size = read_big_endian(head, 4);
        std::uint64_t header = 8;
        if (size == 1) {
            if (limit - offset < 16 || !read_at(offset + 8, head + 8, 8))
                return std::nullopt;
            size = read_big_endian(head + 8, 8);
            header = 16;
        } else if (size == 0) {
            size = limit - offset; // up to the end of its container
        }
        if (size < header || size > limit - offset)
            return std::nullopt;
        box.body = offset + header;
        box.end = offset + size;
        return box;
    }

  private:
    int fd_;
};

bool is(const Box& box, const char (&type)[5]) {
    return box.type[0] == type[0] && box.type[1] == type[1] && box.type[2] == type[2] &&
           box.type[3] == type[3];
}

struct Mvhd {
    std::uint64_t timescale = 0;
    std::uint64_t duration = 0;
};

std::optional<Mvhd> read_mvhd(const Reader& r, const Box& box) {
    unsigned char b[32];
    if (box.end - box.body < 4 || !r.read_at(box.body, b, 4))
        return std::nullopt;
    Mvhd h;
    if (b[0] == 1) {
        // version, flags, creation (8), modification (8), timescale (4), duration (8)
        if (box.end - box.body < 32 || !r.read_at(box.body, b, 32))
            return std::nullopt;
        h.timescale = read_big_endian(b + 20, 4);
        h.duration = read_big_endian(b + 24, 8);
        if (h.duration == UINT64_MAX)
            return std::nullopt; // "unknown"
    } else if (b[0] == 0) {
        // version, flags, creation (4), modification (4), timescale (4), duration (4)
        if (box.end - box.body < 20 || !r.read_at(box.body, b, 20))
            return std::nullopt;
        h.timescale = read_big_endian(b + 12, 4);
        h.duration = read_big_endian(b + 16, 4);
        if (h.duration == UINT32_MAX)
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    if (h.timescale == 0 || h.duration == 0)
        return std::nullopt;
    return h;
}

// The first child of `parent` of the given type.
std::optional<Box> child(const Reader& r, const Box& parent, const char (&type)[5]) {
    std::uint64_t at = parent.body;
    for (int n = 0; at < parent.end && n < kMaxBoxes; ++n) {
        auto box = r.box_at(at, parent.end);
        if (!box)
            return std::nullopt;
        if (is(*box, type))
            return box;
        at = box->end;
    }
    return std::nullopt;
}

// The handler type of a track's media ("vide", "soun", ...), or blanks.
std::string handler_of(const Reader& r, const Box& trak) {
    auto mdia = child(r, trak, "mdia");
    auto hdlr = mdia ? child(r, *mdia, "hdlr") : std::nullopt;
    unsigned char b[12];
    // version and flags, pre-defined (QuickTime's component type), handler type
    if (!hdlr || hdlr->end - hdlr->body < 12 || !r.read_at(hdlr->body, b, 12))
        return "    ";
    return std::string(reinterpret_cast<const char*>(b + 8), 4);
}

} // namespace

std::optional<double> movie_header_duration(const std::string& path) {
    auto header = read_movie_header(path);
    if (!header)
        return std::nullopt;
    return header->durationSec;
}

std::optional<MovieHeader> read_movie_header(const std::string& path) {
    if (path.find('\0') != std::string::npos)
        return std::nullopt;
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    const Reader r(fd.get());
    const auto size = static_cast<std::uint64_t>(st.st_size);

    std::optional<Box> moov;
    std::uint64_t at = 0;
    for (int n = 0; at < size && n < kMaxBoxes; ++n) {
        auto box = r.box_at(at, size);
        if (!box || (n == 0 && !is(*box, "ftyp")))
            return std::nullopt;
        if (is(*box, "moov")) {
            if (moov)
                return std::nullopt; // two movies: not a file we judge ourselves
            moov = box;
        }
        at = box->end;
    }
    if (!moov || at != size)
        return std::nullopt;

    std::optional<Mvhd> header;
    int tracks = 0;
    MovieHeader result;
    at = moov->body;
    for (int n = 0; at < moov->end; ++n) {
        auto box = r.box_at(at, moov->end);
        if (!box || n == kMaxBoxes)
            return std::nullopt;
        if (is(*box, "mvex"))
            return std::nullopt; // fragments: the header does not cover the whole file
        if (is(*box, "trak")) {
            ++tracks;
            std::string handler = handler_of(r, *box);
            result.hasVideo = result.hasVideo || handler == "vide";
            result.hasAudio = result.hasAudio || handler == "soun";
        }
        if (is(*box, "mvhd")) {
            if (header)
                return std::nullopt;
            header = read_mvhd(r, *box);
            if (!header)
                return std::nullopt;
        }
        at = box->end;
    }
    if (!header || tracks == 0)
        return std::nullopt;
    // Rounded to whole microseconds as the probe does, so that both give the same number.
    unsigned __int128 us =
        (static_cast<unsigned __int128>(header->duration) * 1'000'000 + header->timescale / 2) /
        header->timescale;
    // The probe holds a duration as signed 64-bit microseconds; one past that is not a length
    // the probe would report (it falls back on the streams), so the probe has to decide.
    if (us > static_cast<unsigned __int128>(INT64_MAX))
        return std::nullopt;
    result.durationSec = static_cast<double>(us) / 1e6;
    return result;
}

} // namespace kelbo::media
