// The X display, its extensions and atoms, and X error handling.
#include "x11_display.h"
#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>
#include <X11/Xatom.h>
#include <X11/extensions/shape.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>

// Connects to the X server and keeps what is known about it in x11_disp, which x11_display_open
// fills once, before anything here talks to the server. X errors arrive through a callback that
// only records them in errs: inside a trap the first code is kept for x11_untrap_errors, outside
// one the first event waits for x11_untrapped_error. A lost connection ends the process at once.
struct x11_display x11_disp;

// Errors can only be examined safely outside Xlib's handler: they wait here.
static struct {
    int trapping;
    int trapped_code;
    XErrorEvent first;
    int first_seen;
} errs;

static int on_x_error(Display *, XErrorEvent *e) {
    if (errs.trapping) {
        // Only the first error of a trap counts; a code of 0 is stored as -1, so non-zero still
        // means failure.
        if (!errs.trapped_code) {
            errs.trapped_code = e->error_code ? e->error_code : -1;
        }
    } else if (!errs.first_seen) {
        // Copied, since the event is Xlib's own; later errors are dropped until the flag is
        // cleared.
        errs.first = *e;
        errs.first_seen = 1;
    }
    return 0;
}

static int on_x_io_error(Display *) {
    fprintf(stderr, "lost connection to the display\n");
    fflush(stdout);
    // _exit skips exit handlers and stdio's flushing, hence the fflush before it.
    _exit(1);
}

// In the order of enum x11_atom; the last one's name takes the screen.
static const char *const atom_names[] = {
    "WM_PROTOCOLS",         "WM_DELETE_WINDOW",   "WM_STATE",        "_NET_SUPPORTED",
    "_NET_WM_NAME",         "UTF8_STRING",        "_NET_WM_ICON",    "_NET_WM_STATE",
    "_NET_WM_STATE_HIDDEN", "_NET_WM_MOVERESIZE", "_MOTIF_WM_HINTS", "_COMPTON_SHADOW",
    "_NET_WM_CM_S%d",
};
// Checks the count only: two names in the wrong order would still compile and give wrong atoms.
static_assert(sizeof atom_names / sizeof atom_names[0] == ATOM_COUNT, "one name an atom");

static void intern_atoms(void) {
    char cm_name[32];
    // The table entry is itself the format: screen 0 gives _NET_WM_CM_S0.
    snprintf(cm_name, sizeof cm_name, atom_names[ATOM_NET_WM_CM_S], x11_disp.screen);
    const char *names[ATOM_COUNT];
    memcpy(names, atom_names, sizeof names);
    names[ATOM_NET_WM_CM_S] = cm_name;
    // One call interns the whole table; False creates the atoms that do not exist yet.
    XInternAtoms(x11_disp.dpy, (char **)names, ATOM_COUNT, False, x11_disp.atoms);
}

static void query_extensions(void) {
    Display *dpy = x11_disp.dpy;
    int event_base, error_base;
    x11_disp.have_shape = XShapeQueryExtension(dpy, &event_base, &error_base);
    x11_disp.have_xfixes = XFixesQueryExtension(dpy, &x11_disp.xfixes_event_base, &error_base);
    x11_disp.have_randr = XRRQueryExtension(dpy, &event_base, &error_base);
}

int x11_display_open(void) {
    x11_disp.dpy = XOpenDisplay(NULL);
    if (!x11_disp.dpy) {
        fprintf(stderr, "failed to open display\n");
        return -1;
    }
    XSetErrorHandler(on_x_error);
    XSetIOErrorHandler(on_x_io_error);
    x11_disp.screen = DefaultScreen(x11_disp.dpy);
    x11_disp.root = RootWindow(x11_disp.dpy, x11_disp.screen);
    query_extensions();
    intern_atoms();
    return 0;
}

void x11_display_close(void) {
    XCloseDisplay(x11_disp.dpy);
    x11_disp.dpy = NULL;
}

int x11_lists_atom(const Atom *list, unsigned long n, Atom atom) {
    for (unsigned long i = 0; i < n; i++) {
        if (list[i] == atom) {
            return 1;
        }
    }
    return 0;
}

int x11_property_lists_atom(Window w, Atom property, Atom atom, long max_atoms) {
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char *data = NULL;
    if (XGetWindowProperty(x11_disp.dpy, w, property, 0, max_atoms, False, XA_ATOM, &type, &format,
                           &n, &after, &data) != Success) {
        return 0;
    }
    // Xlib hands out format 32 data as an array of longs, the width of Atom, so the cast holds
    // only after the format check. A missing property has another type and counts as not listed.
    int listed =
        data && type == XA_ATOM && format == 32 && x11_lists_atom((const Atom *)data, n, atom);
    if (data) {
        XFree(data);
    }
    return listed;
}

int x11_display_wait(int timeout_ms) {
    Display *dpy = x11_disp.dpy;
    // Events already in Xlib's queue do not make the socket readable, so poll alone could sleep on
    // them. XPending also flushes the requests whose answers are awaited.
    if (XPending(dpy)) {
        return 1;
    }
    struct pollfd fd = {ConnectionNumber(dpy), POLLIN, 0};
    int ready;
    do {
        ready = poll(&fd, 1, timeout_ms);
    } while (ready < 0 && errno == EINTR);
    // Reading what came also notices a connection that is gone.
    return XPending(dpy) > 0;
}

void x11_trap_errors(void) {
    // Errors of requests made before the trap are not the trap's.
    XSync(x11_disp.dpy, False);
    errs.trapping = 1;
    errs.trapped_code = 0;
}

int x11_untrap_errors(void) {
    // The sync comes before the flag is cleared, or late errors would be taken for untrapped ones.
    XSync(x11_disp.dpy, False);
    errs.trapping = 0;
    return errs.trapped_code;
}

const XErrorEvent *x11_untrapped_error(void) {
    return errs.first_seen ? &errs.first : NULL;
}

void x11_forget_untrapped_error(void) {
    errs.first_seen = 0;
}

void x11_die_of_error(const XErrorEvent *e) {
    char text[128];
    XGetErrorText(x11_disp.dpy, e->error_code, text, sizeof text);
    fprintf(stderr, "X error: %s (request %d.%d)\n", text, e->request_code, e->minor_code);
    fflush(stdout);
    _exit(1);
}
