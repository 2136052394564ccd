#include <math.h>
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
