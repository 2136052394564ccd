// Millisecond clock and sleeps. Only differences of get_time_msec readings
// are meaningful; they stay right across a wrap of the 32-bit count.
#ifndef TIMER_H_
#define TIMER_H_

unsigned int get_time_msec(void);
void sleep_msec(unsigned int msec);

double get_time_sec(void);
void sleep_sec(double sec);

// The conversions behind the calls above, for callers that have their own
// readings.
// A monotonic clock reading (seconds and nanoseconds) as 32-bit milliseconds.
unsigned int timer_msec_from_clock(long long sec, long nsec);
// Milliseconds as seconds: the count times the single-precision constant
// 0.001f, multiplied in double precision.
double timer_msec_to_sec(unsigned int msec);
// The sleep that sleep_sec(sec) asks for: 0 when it does not sleep at all,
// else 1 with the milliseconds (truncated toward zero, clamped to
// 0xFFFFFFFE, the longest finite sleep) in *msec.
int timer_sec_to_msec(double sec, unsigned int *msec);

// Frame pacing on the millisecond clock: when each frame of a display with a
// given refresh rate is due. The caller passes its clock readings in.
// Deadlines are kept as frames counted from an anchor, so a rate that is not
// a whole number of milliseconds (60 Hz is 16.67 ms) does not drift.
struct timer_pace {
    unsigned int rate_mhz; // refresh rate, in thousandths of a hertz
    unsigned int anchor;   // the reading at which frame 0 of the run was due
    unsigned int frame;    // the frame last given a deadline, from the anchor
};

#define TIMER_PACE_DEFAULT_MHZ 60000u

// Starts a run with a frame due at now. A rate of 0 (unknown), or one
// outside 1 to 1000 Hz, paces at 60 Hz.
void timer_pace_start(struct timer_pace *p, unsigned int rate_mhz, unsigned int now);
// For a frame that ended at now: the milliseconds to wait until the next
// one is due. A late frame gets 0, and the run starts again at now, so
// that no burst of frames tries to catch up; so does a clock that jumps
// ahead. A clock that jumps back gets one period from now.
unsigned int timer_pace_wait(struct timer_pace *p, unsigned int now);

#endif
