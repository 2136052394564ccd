// Millisecond clock and sleeps. Only differences of get_time_msec readings
// are meaningful; they stay right across a wrap of the 32-bit count.
#ifndef TIMER_H_
#define TIMER_H_

unsigned int get_time_msec(void);
void sleep_msec(unsigned int msec);

double get_time_sec(void);
void sleep_sec(double sec);

#endif
