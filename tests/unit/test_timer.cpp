#include <math.h>
#include <vector>
#include <gtest/gtest.h>
#include "timer.h"

namespace {

TEST(TimerSleepSec, NonPositiveAndNanDoNotSleep) {
    double cases[] = {0.0, -0.0, -1.0, -1e-300, NAN, -INFINITY};
    for (double sec : cases) {
        unsigned int msec = 12345;
        EXPECT_EQ(timer_sec_to_msec(sec, &msec), 0) << sec;
        EXPECT_EQ(msec, 12345u) << sec;
    }
}

TEST(TimerSleepSec, TruncatesTowardZeroAndClamps) {
    struct {
        double sec;
        unsigned int msec;
    } cases[] = {
        {0.0005, 0},
        {1e-300, 0},
        {0.001, 1},
        {0.0019999, 1},
        {1.9999, 1999},
        {2.0, 2000},
        {60.5, 60500},
        {4294967.2939, 4294967293u},
        {4294967.2955, 0xFFFFFFFEu}, // 0xFFFFFFFF would be an endless Sleep on Win32
        {4294967.296, 0xFFFFFFFEu},
        {1e12, 0xFFFFFFFEu},
        {INFINITY, 0xFFFFFFFEu},
    };
    for (auto c : cases) {
        unsigned int msec = 12345;
        EXPECT_EQ(timer_sec_to_msec(c.sec, &msec), 1) << c.sec;
        EXPECT_EQ(msec, c.msec) << c.sec;
    }
}

TEST(TimerClock, ReadingIsMillisecondsTruncatedTo32Bits) {
    struct {
        long long sec;
        long nsec;
        unsigned int msec;
    } cases[] = {
        {0, 0, 0},
        {0, 999999, 0},
        {1, 999999999, 1999},
        {4294967, 295000000, 0xFFFFFFFFu},
        {4294967, 296000000, 0},
        {4294967, 296999999, 0},
        {8589934, 592000000, 0},     // two wraps
        {4294967296LL, 5000000, 5u}, // 2^32 s is a whole number of wraps
    };
    for (auto c : cases) {
        EXPECT_EQ(timer_msec_from_clock(c.sec, c.nsec), c.msec)
            << c.sec << " s " << c.nsec << " ns";
    }
}

TEST(TimerClock, ElapsedTimeSurvivesTheWrap) {
    // Readings on either side of the 2^32 ms boundary, as the scene takes them.
    struct {
        long long sec0;
        long nsec0;
        long long sec1;
        long nsec1;
        unsigned int elapsed;
    } cases[] = {
        {4294967, 290000000, 4294967, 299000000, 9},
        {4294967, 295999999, 4294967, 296000000, 1},
        {4294966, 0, 4294968, 500000000, 2500},
        {12884901, 880000000, 12884901, 890000000, 10}, // around the third wrap
    };
    for (auto c : cases) {
        unsigned int start = timer_msec_from_clock(c.sec0, c.nsec0);
        unsigned int now = timer_msec_from_clock(c.sec1, c.nsec1);
        EXPECT_GT(start, now) << "the readings straddle a wrap";
        EXPECT_EQ(now - start, c.elapsed);
    }
}

TEST(TimerSec, MultipliesBySinglePrecisionThousandth) {
    const double k = 0.001000000047497451305389404296875;
    ASSERT_EQ((double)0.001f, k);
    unsigned int cases[] = {0, 1, 1000, 123456789, 0xFFFFFFFFu};
    for (unsigned int msec : cases) {
        EXPECT_EQ(timer_msec_to_sec(msec), (double)msec * k) << msec;
    }
    EXPECT_EQ(timer_msec_to_sec(1000), 1.000000047497451305389404296875);
}

// A frame of the pacing tables: it works for `work` ms, then the clock jumps
// by `jump` ms (a suspend, a clock set back), then the frame asks for its
// wait and the caller sleeps it.
struct pace_step {
    unsigned int work;
    int jump;
};

static std::vector<unsigned int> pace_waits(unsigned int rate_mhz, unsigned int start,
                                            const std::vector<pace_step> &steps) {
    struct timer_pace p;
    unsigned int now = start;
    timer_pace_start(&p, rate_mhz, now);
    std::vector<unsigned int> waits;
    for (const pace_step &s : steps) {
        now += s.work + (unsigned int)s.jump;
        unsigned int w = timer_pace_wait(&p, now);
        waits.push_back(w);
        now += w;
    }
    return waits;
}

TEST(TimerPace, WaitsForEachFrameDeadline) {
    struct {
        const char *what;
        unsigned int rate_mhz;
        std::vector<pace_step> steps;
        std::vector<unsigned int> waits;
    } cases[] = {
        // Deadlines 16, 33, 50, 66, 83, 100: 16.67 ms apart on a 1 ms clock.
        {"60 Hz, no work",
         60000,
         {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}},
         {16, 17, 17, 16, 17, 17}},
        {"60 Hz, 5 ms frames", 60000, {{5, 0}, {5, 0}, {5, 0}, {5, 0}}, {11, 12, 12, 11}},
        // Deadlines 6, 13, 20, 27, 34, 41.
        {"144 Hz, 2 ms frames",
         144000,
         {{2, 0}, {2, 0}, {2, 0}, {2, 0}, {2, 0}, {2, 0}},
         {4, 5, 5, 5, 5, 5}},
        // Deadlines 16, 33, 50, 66, 83, 100, 116: 16.68 ms apart.
        {"59.94 Hz, 5 ms frames",
         59940,
         {{5, 0}, {5, 0}, {5, 0}, {5, 0}, {5, 0}, {5, 0}, {5, 0}},
         {11, 12, 12, 11, 12, 12, 11}},
        {"unknown rate: 60 Hz", 0, {{0, 0}, {0, 0}, {0, 0}}, {16, 17, 17}},
        {"rate out of range: 60 Hz", 5000000, {{0, 0}, {0, 0}, {0, 0}}, {16, 17, 17}},
        // The 30 ms frame ends at 46, past the deadline at 33: the next
        // frame starts at once, and the ones after it are due 16.67 ms
        // apart from there (62, 79), not sooner to make up for it.
        {"late frame", 60000, {{5, 0}, {30, 0}, {5, 0}, {5, 0}}, {11, 0, 11, 12}},
        {"frame late by several periods",
         60000,
         {{5, 0}, {100, 0}, {5, 0}, {5, 0}},
         {11, 0, 11, 12}},
        {"frame that ends on its deadline", 60000, {{16, 0}, {17, 0}, {5, 0}}, {0, 0, 11}},
        {"clock jumps ahead", 60000, {{5, 0}, {5, 5000}, {5, 0}, {5, 0}}, {11, 0, 11, 12}},
        // A deadline more than a period away means the clock went back: the
        // next frame is a period away, the rest follow on from it.
        {"clock jumps back", 60000, {{5, 0}, {5, -5000}, {5, 0}, {5, 0}}, {11, 16, 12, 12}},
        {"clock jumps back a little", 60000, {{5, 0}, {5, -20}, {5, 0}}, {11, 16, 12}},
    };
    // Each table again just before the 32-bit clock wraps, and across it.
    const unsigned int starts[] = {0, 1000, 0xFFFFFFF0u, 0xFFFFFFFFu};
    for (const auto &c : cases) {
        for (unsigned int start : starts) {
            EXPECT_EQ(pace_waits(c.rate_mhz, start, c.steps), c.waits)
                << c.what << ", clock from " << start;
        }
    }
}

TEST(TimerPace, KeepsTheRateOverLongRuns) {
    // Frames of 3 ms paced for a long stretch end exactly on the deadline
    // of the last frame: no drift from rounding to milliseconds, also past
    // the 1000 s at which the anchor moves on and across clock wraps.
    struct {
        unsigned int rate_mhz;
        unsigned int frames;
        unsigned int msec;
    } cases[] = {
        {60000, 60, 1000},           {60000, 600, 10000},     {144000, 144, 1000},
        {59940, 5994, 100000},       {59940, 59940, 1000000}, {60000, 150000, 2500000},
        {144000, 1440000, 10000000},
    };
    const unsigned int starts[] = {0, 0xFFFF0000u};
    for (const auto &c : cases) {
        for (unsigned int start : starts) {
            struct timer_pace p;
            unsigned int now = start;
            timer_pace_start(&p, c.rate_mhz, now);
            for (unsigned int i = 0; i < c.frames; i++) {
                now += 3;
                now += timer_pace_wait(&p, now);
            }
            EXPECT_EQ(now - start, c.msec) << c.rate_mhz << " mHz, " << c.frames << " frames";
        }
    }
}

TEST(TimerClock, RealClockMovesForwardAcrossASleep) {
    // Only a lower bound: the sleep lasts at least as long as asked.
    unsigned int start = get_time_msec();
    sleep_msec(20);
    unsigned int elapsed = get_time_msec() - start;
    EXPECT_GE(elapsed, 20u);
    EXPECT_LT(elapsed, 60000u);

    double before = get_time_sec();
    sleep_sec(0.02);
    EXPECT_GE(get_time_sec() - before, 0.019);
}

} // namespace
