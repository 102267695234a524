#include "remote/link_pacer.h"

#include <algorithm>

namespace kelbo::remote {

using namespace std::chrono_literals;

namespace {

// Held above one picture's share of the bit rate (10 pictures a second), and at least this.
constexpr std::size_t kHoldFloor = 8 * 1024;
// A connection that stays full this long shows its rate (the relay's acknowledgements come in
// bursts as its window opens again, so a shorter span says little).
constexpr auto kMeasureSpan = 1s;
// However slow the rate looks, a picture goes out at least this often.
constexpr auto kLongestSpacing = 1s;
// Pictures are spaced for this share of the measured rate.
constexpr double kTargetShare = 0.85;
// Without the connection being full for this long, the rate is raised...
constexpr auto kRaiseAfter = 1s;
// ...by this share per second of the time since the last raise...
constexpr double kRaisePerSecond = 0.25;
// ...and pacing ends above this multiple of the stream's bit rate.
constexpr double kUnpacedAbove = 1.5;
// A picture given to the encoder holds the next one at most this long.
constexpr auto kLongestInEncoder = 1s;

} // namespace

void LinkPacer::set_bitrate(std::uint32_t bitrate_kbps) {
    bitrate_bytes_ = std::size_t{bitrate_kbps} * 1000 / 8;
    hold_above_ = std::max(kHoldFloor, bitrate_bytes_ / 10);
}

void LinkPacer::sent(std::size_t bytes, Clock::time_point now) {
    sent_total_ += bytes;
    if (rate_ <= 0)
        return;
    // This message's time on the connection at the target rate.
    const auto spacing = std::min<Clock::duration>(
        kLongestSpacing,
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
            static_cast<double>(bytes) / (rate_ * kTargetShare))));
    const Clock::time_point next{Clock::duration(next_feed_.load())};
    next_feed_.store((std::max(next, now) + spacing).time_since_epoch().count());
}

void LinkPacer::observe(Clock::time_point now, std::size_t queued, std::size_t unacknowledged) {
    held_.store(queued > hold_above_);
    const std::uint64_t acked =
        sent_total_ - std::min<std::uint64_t>(sent_total_, unacknowledged);
    if (queued > 0) {
        last_full_ = now;
        if (!full_) {
            full_ = true;
            full_since_ = now;
            acked_at_full_since_ = acked;
        } else if (now - full_since_ >= kMeasureSpan) {
            const double seconds = std::chrono::duration<double>(now - full_since_).count();
            const double measured = static_cast<double>(acked - acked_at_full_since_) / seconds;
            if (measured > 0)
                rate_ = rate_ > 0 ? (rate_ + measured) / 2 : measured;
            full_since_ = now;
            acked_at_full_since_ = acked;
            last_raise_ = now;
        }
        return;
    }
    full_ = false;
    if (rate_ <= 0 || now - last_full_ < kRaiseAfter)
        return;
    const double seconds =
        std::chrono::duration<double>(now - std::max(last_raise_, last_full_ + kRaiseAfter))
            .count();
    last_raise_ = now;
    rate_ *= 1 + kRaisePerSecond * std::max(0.0, seconds);
    if (rate_ > kUnpacedAbove * static_cast<double>(bitrate_bytes_)) {
        rate_ = 0;
        next_feed_.store(0);
    }
}

bool LinkPacer::may_feed(Clock::time_point now) const {
    if (held_.load() || now.time_since_epoch().count() < next_feed_.load())
        return false;
    return !in_encoder_.load() ||
           now - Clock::time_point{Clock::duration(last_fed_.load())} >= kLongestInEncoder;
}

bool LinkPacer::feed(Clock::time_point now) {
    if (!may_feed(now))
        return false;
    last_fed_.store(now.time_since_epoch().count());
    in_encoder_.store(true);
    return true;
}

void LinkPacer::encoder_idle() {
    in_encoder_.store(false);
}

} // namespace kelbo::remote
