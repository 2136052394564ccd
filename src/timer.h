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

#endif
