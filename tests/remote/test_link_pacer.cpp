#include "remote/link_pacer.h"

#include <gtest/gtest.h>

namespace kelbo::remote {
namespace {

using namespace std::chrono_literals;
using Clock = LinkPacer::Clock;

// A relay connection driven by hand: the test says what the relay took in; the connection's
// window holds `window` bytes beyond what it took, the rest waits at our end.
struct Link {
    LinkPacer pacer{800}; // 100,000 bytes a second
    Clock::time_point now = Clock::time_point{} + 1h;
    std::size_t window = 32 * 1024;
    std::uint64_t sent = 0, taken = 0;

    void send(std::size_t bytes) {
        sent += bytes;
        pacer.sent(bytes, now);
        look();
    }
    void look() {
        std::size_t unacknowledged = static_cast<std::size_t>(sent - taken);
        std::size_t queued = unacknowledged > window ? unacknowledged - window : 0;
        // What is in the window counts as acknowledged: it is in the relay's buffers.
        pacer.observe(now, queued, queued);
    }
    // The relay takes `rate` bytes a second for `span`, looked at every 10 ms.
    void drain(double rate, Clock::duration span) {
        for (auto end = now + span; now < end;) {
            now += 10ms;
            taken = std::min<std::uint64_t>(sent, taken + static_cast<std::uint64_t>(rate / 100));
            look();
        }
    }
};

TEST(LinkPacer, AConnectionThatKeepsUpIsNeverHeldOrPaced) {
    Link link;
    for (int i = 0; i < 50; ++i) {
        EXPECT_TRUE(link.pacer.may_feed(link.now));
        link.send(i % 20 == 0 ? 60'000 : 8'000); // key frames included
        link.drain(1e7, 100ms);
    }
    EXPECT_EQ(link.pacer.rate(), 0);
}

TEST(LinkPacer, HoldsWhileMoreThanAPicturesShareWaitsAtOurEnd) {
    struct Case {
        std::uint32_t kbps;
        std::size_t queued;
        bool held;
    };
    const Case cases[] = {
        {800, 10'000, false}, {800, 10'001, true}, // one tenth of a second of the bit rate
        {300, 8 * 1024, false}, {300, 8 * 1024 + 1, true}, // never below 8 KiB
        {800, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kbps << " kbit/s, " << c.queued << " queued");
        LinkPacer pacer(c.kbps);
        auto now = Clock::now();
        pacer.observe(now, c.queued, c.queued);
        EXPECT_EQ(pacer.held(), c.held);
        EXPECT_EQ(pacer.may_feed(now), !c.held);
    }
}

TEST(LinkPacer, ASlowRelaySetsThePaceAndAFasterOneEndsIt) {
    Link link;
    // Pictures of 10 kB ten times a second into a relay that takes 50 kB a second.
    // Answers the mean of what waited for the relay, in its buffers or at our end.
    auto run = [&](double rate, Clock::duration span) {
        double waiting = 0;
        int ticks = 0;
        for (auto end = link.now + span; link.now < end; ++ticks) {
            if (link.pacer.may_feed(link.now))
                link.send(10'000);
            link.drain(rate, 100ms);
            waiting += static_cast<double>(link.sent - link.taken);
        }
        return waiting / ticks;
    };
    run(50'000, 3s);
    EXPECT_NEAR(link.pacer.rate(), 50'000, 5'000) << "the rate it took while full";
    // Paced, the stream stays under the relay's rate: its buffers are mostly empty, where the
    // hold alone keeps them full (the window and a picture's share).
    const std::uint64_t sent_before = link.sent;
    const double waiting = run(50'000, 5s);
    EXPECT_LT(waiting, link.window / 2.0);
    const double sent_rate = static_cast<double>(link.sent - sent_before) / 5;
    EXPECT_GT(sent_rate, 30'000) << "not starved either";
    EXPECT_LT(sent_rate, 55'000);

    // A spacing follows each picture sent, its time at the pace, a second at the most.
    link.drain(1e7, 500ms); // everything taken
    ASSERT_GT(link.pacer.rate(), 0);
    for (std::size_t bytes : {10'000, 400'000}) {
        SCOPED_TRACE(bytes);
        const double rate = link.pacer.rate();
        const auto spacing = std::min<Clock::duration>(
            1s, std::chrono::microseconds(static_cast<long>(bytes / (rate * 0.85) * 1e6)));
        link.send(bytes);
        link.taken = link.sent; // the window is not what holds it here
        link.look();
        EXPECT_FALSE(link.pacer.may_feed(link.now + spacing - 1ms));
        EXPECT_TRUE(link.pacer.may_feed(link.now + spacing + 1ms));
        link.now += spacing + 1ms;
    }

    // The relay got fast: the rate is raised until pacing ends.
    run(1e7, 10s);
    EXPECT_EQ(link.pacer.rate(), 0);
    EXPECT_TRUE(link.pacer.may_feed(link.now));
}

TEST(LinkPacer, APictureInTheEncoderHoldsTheNextUntilItIsSentOrASecondHasPassed) {
    Link link;
    ASSERT_TRUE(link.pacer.feed(link.now));
    // Encoding takes long (a starting encoder, a busy machine): the ticks meanwhile give nothing.
    for (auto later : {100ms, 500ms, 999ms})
        EXPECT_FALSE(link.pacer.feed(link.now + later)) << later.count();
    // Once sent, the next picture may go.
    link.now += 300ms;
    link.send(8'000);
    link.pacer.encoder_idle();
    EXPECT_TRUE(link.pacer.feed(link.now));
    // A picture that never comes out (its encoder was stopped) holds the next one a second.
    EXPECT_FALSE(link.pacer.feed(link.now + 999ms));
    EXPECT_TRUE(link.pacer.feed(link.now + 1s));
    // A new encoder has nothing of the old one to come.
    link.pacer.encoder_idle();
    EXPECT_TRUE(link.pacer.feed(link.now + 1s + 1ms));
}

} // namespace
} // namespace kelbo::remote
