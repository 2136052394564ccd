// Whether the window can be seen (mapped, not minimised, not wholly
// covered), and frame pacing: the display's refresh rate, whether swaps
// wait for it, and sleeping to each frame's deadline where they do not.
#ifndef X11_PACING_H_
#define X11_PACING_H_

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include "timer.h"

struct x11_visibility {
    int mapped, minimised, covered;
};
extern struct x11_visibility x11_vis;

// The state as it is now; the events still queued bring it up to date.
void x11_vis_init(void);
// Follows the window's events; the rest are left alone. Returns 1 when the
// event says the window's state property changed, which is then read anew
// (x11_vis_read_minimised).
int x11_vis_on_event(struct x11_visibility *v, Window win, Atom net_wm_state, const XEvent *ev);
void x11_vis_read_minimised(void);
int x11_vis_visible(const struct x11_visibility *v);
// A new window: nothing is known of it until its events come.
void x11_vis_reset(void);

// Runs of frames timed to find out whether swaps wait.
enum { PACE_PROBE_FRAMES = 30 };

struct x11_pacing {
    struct timer_pace pace;
    int sleeps; // swaps do not wait: the loop sleeps to each deadline
    int probe_frames;
    unsigned int probe_start;
    int runs; // runs timed since the start or the last pause
};
extern struct x11_pacing x11_pace;

// Starts timing anew at now, on a new drawable or after a pause.
void x11_pace_restart(struct x11_pacing *p, unsigned int now);
// For a frame that ended at now: the milliseconds to sleep before the next.
// Until swaps are found not to wait, each run of frames is timed, and the
// display's rate asked (rate_mhz) at its end.
unsigned int x11_pace_after_frame(struct x11_pacing *p, unsigned int now,
                                  unsigned int (*rate_mhz)(void));

// A mode's refresh rate in thousandths of a hertz; 0 when the server does
// not know it (Xvfb).
unsigned int x11_mode_rate_mhz(const XRRModeInfo *m);
// Whether a run of PACE_PROBE_FRAMES frames that took elapsed ms leaves it
// open that the swaps wait for a display of the given rate: only a run of
// more frames than the display shows says that they do not.
int x11_swaps_wait(unsigned int elapsed, unsigned int rate_mhz);

// Asks the driver to wait for the display at each swap (where the build
// paces at all) and starts timing.
void x11_pace_init(void);
// When the window can be seen again: its first frame starts a new run.
void x11_pace_resume(void);
// After each frame: sleeps to the next deadline once swaps are known not to
// wait.
void x11_pace_frame(void);
// The same wish for the swaps of a new window, the judgement kept.
void x11_pace_new_window(void);

#endif
