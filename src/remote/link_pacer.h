#pragma once
// Keeps the stream no faster than the relay connection carries it. The session tells the pacer
// what it sent and what the connection still holds; the encoder's feeder asks it before each
// picture. Pictures that are not encoded cost nothing to skip (the next one still follows the
// last one encoded), while pictures that wait in buffers make everything behind them late.
//
// Two rules:
// - held: more than one picture's share of the bit rate waits at our end of the connection (its
//   window is full), so nothing new is encoded until it has gone;
// - paced: once the connection has stayed full for a while, the rate at which it took bytes then
//   is its rate; pictures are spaced so that the stream stays a little under it, which leaves
//   the buffers on the way empty instead of full (a picture still goes out at least once a
//   second, however slow the rate looks). Without being full again for a second, the rate is
//   raised step by step, and pacing ends once it is well above the stream's bit rate.
//
// Both rules see only what has been sent, so the feeder also waits for the picture it gave the
// encoder to be sent (or dropped) before it gives another: a slow encoder (one that is starting,
// a machine under load) would otherwise take in several pictures before the first one shows the
// connection to be full, and all of them would go out behind it. A picture that has not come out
// within a second no longer holds the next one.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace kelbo::remote {

class LinkPacer {
  public:
    using Clock = std::chrono::steady_clock;

    explicit LinkPacer(std::uint32_t bitrate_kbps) { set_bitrate(bitrate_kbps); }

    // The stream's bit rate changed (another quality).
    void set_bitrate(std::uint32_t bitrate_kbps);
    // A message of `bytes` was handed to the connection.
    void sent(std::size_t bytes, Clock::time_point now);
    // What the connection holds now: `queued` bytes not yet sent, `unacknowledged` bytes the
    // relay has not acknowledged (the queued ones included).
    void observe(Clock::time_point now, std::size_t queued, std::size_t unacknowledged);

    // Whether the feeder may encode a picture now. Safe from any thread.
    bool may_feed(Clock::time_point now) const;
    // As `may_feed`, and when it may, counts the picture as given to the encoder. The feeder's
    // gate. Safe from any thread.
    bool feed(Clock::time_point now);
    // Nothing given to the encoder is still to come out of it: its picture was sent or dropped,
    // or a new encoder started.
    void encoder_idle();
    bool held() const { return held_.load(); }
    // The relay's rate in bytes per second while pacing; 0 when not pacing.
    double rate() const { return rate_; }

  private:
    std::size_t bitrate_bytes_ = 0;
    std::size_t hold_above_ = 0;
    std::uint64_t sent_total_ = 0;
    double rate_ = 0;
    bool full_ = false;
    Clock::time_point full_since_{};
    std::uint64_t acked_at_full_since_ = 0;
    Clock::time_point last_full_{};
    Clock::time_point last_raise_{};
    std::atomic<bool> held_{false};
    std::atomic<Clock::rep> next_feed_{0}; // the feeder's earliest next picture, as a time's count
    std::atomic<bool> in_encoder_{false};   // a picture given to the encoder is still in it
    std::atomic<Clock::rep> last_fed_{0};
};

} // namespace kelbo::remote
