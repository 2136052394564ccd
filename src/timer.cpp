#include "timer.h"

#ifdef _WIN32
#include <windows.h>
#include <mmsystem.h>
#else
#include <errno.h>
#include <time.h>
#endif

unsigned int timer_msec_from_clock(long long sec, long nsec) {
    // Unsigned arithmetic: the count wraps to 0 after 2^32 ms, as the Win32 clock does.
    unsigned long long msec =
        (unsigned long long)sec * 1000u + (unsigned long long)(nsec / 1000000);
    return (unsigned int)msec;
}

double timer_msec_to_sec(unsigned int msec) {
    return (double)msec * (double)0.001f;
}

// Longest finite sleep: on Win32, Sleep(0xFFFFFFFF) never returns.
#define SLEEP_MSEC_MAX 0xFFFFFFFEu

int timer_sec_to_msec(double sec, unsigned int *msec) {
    if (!(sec > 0.0)) {
        return 0;
    }
    double ms = sec * 1000.0;
    *msec = ms >= (double)SLEEP_MSEC_MAX ? SLEEP_MSEC_MAX : (unsigned int)ms;
    return 1;
}

void timer_pace_start(struct timer_pace *p, unsigned int rate_mhz, unsigned int now) {
    if (rate_mhz < 1000u || rate_mhz > 1000000u) {
        rate_mhz = TIMER_PACE_DEFAULT_MHZ;
    }
    p->rate_mhz = rate_mhz;
    p->anchor = now;
    p->frame = 0;
}

// Milliseconds from the anchor to the deadline of frame n, rounded down.
static unsigned int pace_offset(const struct timer_pace *p, unsigned int n) {
    return (unsigned int)((unsigned long long)n * 1000000u / p->rate_mhz);
}

unsigned int timer_pace_wait(struct timer_pace *p, unsigned int now) {
    unsigned int next = p->frame + 1;
    // Signed difference of two readings: right across a wrap of the clock.
    int ahead = (int)(p->anchor + pace_offset(p, next) - now);
    int period = (int)pace_offset(p, 1) + 1; // the longest gap between two deadlines
    if (ahead <= 0) {
        p->anchor = now;
        p->frame = 0;
        return 0;
    }
    if (ahead > period) {
        p->anchor = now;
        p->frame = 1;
        return pace_offset(p, 1);
    }
    p->frame = next;
    // rate_mhz frames take exactly 1000 s: move the anchor on, so that the
    // frame count stays small.
    if (p->frame == p->rate_mhz) {
        p->anchor += 1000000u;
        p->frame = 0;
    }
    return (unsigned int)ahead;
}

#ifdef _WIN32

unsigned int get_time_msec(void) {
    return timeGetTime();
}

void sleep_msec(unsigned int msec) {
    Sleep(msec);
}

#else

unsigned int get_time_msec(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return timer_msec_from_clock(ts.tv_sec, ts.tv_nsec);
}

void sleep_msec(unsigned int msec) {
    struct timespec left;
    left.tv_sec = msec / 1000;
    left.tv_nsec = (long)(msec % 1000) * 1000000L;
    while (nanosleep(&left, &left) == -1 && errno == EINTR) {
    }
}

#endif

double get_time_sec(void) {
    return timer_msec_to_sec(get_time_msec());
}

void sleep_sec(double sec) {
    unsigned int msec;
    if (timer_sec_to_msec(sec, &msec)) {
        sleep_msec(msec);
    }
}
