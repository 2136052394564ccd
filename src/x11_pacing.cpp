// Visibility and frame pacing on X11.
#include "x11_pacing.h"
#include "x11_display.h"
#include "x11_gl.h"
#include "x11_window.h"

struct x11_visibility x11_vis;
struct x11_pacing x11_pace;

#ifdef TARNWISP_UNPACED
enum { PACE_ON = 0 }; // the benchmarks' build: as many frames as it can draw
#else
enum { PACE_ON = 1 };
#endif

void x11_vis_read_minimised(void) {
    x11_vis.minimised = x11_property_lists_atom(x11_win.win, x11_atom(ATOM_NET_WM_STATE),
                                                x11_atom(ATOM_NET_WM_STATE_HIDDEN), 64);
}

void x11_vis_init(void) {
    XWindowAttributes wa;
    XGetWindowAttributes(x11_disp.dpy, x11_win.win, &wa);
    x11_vis.mapped = wa.map_state != IsUnmapped;
    x11_vis_read_minimised();
}

// Unmapped: minimised or on another workspace, for most window managers.
// Minimised: also the state some give a minimised window that they keep
// mapped. Fully covered: also what the window gets when the manager unmaps
// the frame around it.
int x11_vis_on_event(struct x11_visibility *v, Window win, Atom net_wm_state, const XEvent *ev) {
    switch (ev->type) {
    case MapNotify:
        if (ev->xmap.window == win) {
            v->mapped = 1;
        }
        break;
    case UnmapNotify:
        if (ev->xunmap.window == win) {
            v->mapped = 0;
        }
        break;
    case VisibilityNotify:
        if (ev->xvisibility.window == win) {
            v->covered = ev->xvisibility.state == VisibilityFullyObscured;
        }
        break;
    case PropertyNotify:
        return ev->xproperty.window == win && ev->xproperty.atom == net_wm_state;
    }
    return 0;
}

int x11_vis_visible(const struct x11_visibility *v) {
    return v->mapped && !v->minimised && !v->covered;
}

void x11_vis_reset(void) {
    x11_vis.mapped = x11_vis.minimised = x11_vis.covered = 0;
}

unsigned int x11_mode_rate_mhz(const XRRModeInfo *m) {
    unsigned long long lines = (unsigned long long)m->hTotal * m->vTotal;
    if (m->modeFlags & RR_DoubleScan) {
        lines *= 2;
    }
    if (m->modeFlags & RR_Interlace) {
        lines /= 2; // two fields a frame
    }
    return lines ? (unsigned int)((unsigned long long)m->dotClock * 1000u / lines) : 0;
}

// The refresh rate of the monitor that shows the window's centre, else of
// the first one that is on; 0 when unknown.
static unsigned int display_rate_mhz(void) {
    if (!x11_disp.have_randr) {
        return 0;
    }
    Display *dpy = x11_disp.dpy;
    XRRScreenResources *res = XRRGetScreenResourcesCurrent(dpy, x11_disp.root);
    if (!res) {
        return 0;
    }
    int cx, cy;
    Window child;
    XTranslateCoordinates(dpy, x11_win.win, x11_disp.root, x11_win.width / 2, x11_win.height / 2,
                          &cx, &cy, &child);
    unsigned int rate = 0;
    int shows_window = 0;
    for (int i = 0; i < res->ncrtc && !shows_window; i++) {
        XRRCrtcInfo *crtc = XRRGetCrtcInfo(dpy, res, res->crtcs[i]);
        if (!crtc) {
            continue;
        }
        int centre = cx >= crtc->x && cy >= crtc->y && cx < crtc->x + (int)crtc->width &&
                     cy < crtc->y + (int)crtc->height;
        for (int m = 0; crtc->mode != None && m < res->nmode; m++) {
            if (res->modes[m].id == crtc->mode && (centre || rate == 0)) {
                rate = x11_mode_rate_mhz(&res->modes[m]);
                shows_window = centre && rate;
            }
        }
        XRRFreeCrtcInfo(crtc);
    }
    XRRFreeScreenResources(res);
    return rate;
}

// A run of swaps that wait takes the display's time for its frames, to the
// clock's millisecond; slow frames take longer, which says nothing. A run
// faster than the display by more than a twentieth is the proof that
// swaps do not wait (a display's rate as the server gives it is good to a
// fraction of that).
int x11_swaps_wait(unsigned int elapsed, unsigned int rate_mhz) {
    return (unsigned long long)elapsed * rate_mhz >= PACE_PROBE_FRAMES * 950000ull;
}

void x11_pace_restart(struct x11_pacing *p, unsigned int now) {
    timer_pace_start(&p->pace, p->pace.rate_mhz, now);
    p->probe_frames = 0;
    p->probe_start = now;
    p->runs = 0;
}

// The first run after a start or a pause is not judged: a driver that
// queues a few frames before its swaps wait draws them at once.
unsigned int x11_pace_after_frame(struct x11_pacing *p, unsigned int now,
                                  unsigned int (*rate_mhz)(void)) {
    if (p->sleeps) {
        return timer_pace_wait(&p->pace, now);
    }
    if (++p->probe_frames < PACE_PROBE_FRAMES) {
        return 0;
    }
    unsigned int elapsed = now - p->probe_start;
    timer_pace_start(&p->pace, rate_mhz(), now);
    p->sleeps = p->runs > 0 && !x11_swaps_wait(elapsed, p->pace.rate_mhz);
    p->runs++;
    p->probe_frames = 0;
    p->probe_start = now;
    return 0;
}

void x11_pace_init(void) {
    x11_gl_set_swap_interval(x11_win.glxwin, PACE_ON);
    x11_pace.sleeps = 0;
    x11_pace_restart(&x11_pace, get_time_msec());
}

void x11_pace_new_window(void) {
    x11_gl_set_swap_interval(x11_win.glxwin, PACE_ON);
}

void x11_pace_resume(void) {
    x11_pace_restart(&x11_pace, get_time_msec());
}

void x11_pace_frame(void) {
    if (!PACE_ON) {
        return;
    }
    unsigned int wait = x11_pace_after_frame(&x11_pace, get_time_msec(), display_rate_mhz);
    if (wait) {
        sleep_msec(wait);
    }
}
