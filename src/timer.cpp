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
