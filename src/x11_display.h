// The X display: opening and closing it, the extensions the shell uses
// (queried once), the atoms it names (interned once, into one table), and
// X errors: traps scoped around the requests whose errors they judge, and
// the first error outside any trap, kept for the loop to judge.
#ifndef X11_DISPLAY_H_
#define X11_DISPLAY_H_

#include <X11/Xlib.h>

enum x11_atom {
    ATOM_WM_PROTOCOLS,
    ATOM_WM_DELETE_WINDOW,
    ATOM_WM_STATE,
    ATOM_NET_SUPPORTED,
    ATOM_NET_WM_NAME,
    ATOM_UTF8_STRING,
    ATOM_NET_WM_ICON,
    ATOM_NET_WM_STATE,
    ATOM_NET_WM_STATE_HIDDEN,
    ATOM_NET_WM_MOVERESIZE,
    ATOM_MOTIF_WM_HINTS,
    ATOM_COMPTON_SHADOW,
    ATOM_NET_WM_CM_S, // _NET_WM_CM_S<screen>, the compositing manager's selection
    ATOM_COUNT
};

struct x11_display {
    Display *dpy;
    int screen;
    Window root;
    int have_shape;
    int have_xfixes, xfixes_event_base;
    int have_randr;
    Atom atoms[ATOM_COUNT];
};

extern struct x11_display x11_disp;

// Opens the display named by DISPLAY and installs the error handlers; -1
// after the one-line message when it cannot.
int x11_display_open(void);
void x11_display_close(void);

static inline Atom x11_atom(enum x11_atom a) {
    return x11_disp.atoms[a];
}

// Whether an atom list (such as _NET_SUPPORTED) holds the atom.
int x11_lists_atom(const Atom *list, unsigned long n, Atom atom);
// Whether the window's atom-list property holds the atom, among its first
// max_atoms.
int x11_property_lists_atom(Window w, Atom property, Atom atom, long max_atoms);

// Waits until the server has news (an event queued) or timeout_ms have
// passed (-1: for as long as it takes); 1 when an event is queued.
int x11_display_wait(int timeout_ms);

// A trap catches the errors of the requests made while it is set; popping
// it waits for the server's answer to all of them and returns the first
// error's code, 0 when there was none. Traps do not nest.
void x11_trap_errors(void);
int x11_untrap_errors(void);

// The first error that no trap caught, kept until forgotten; null when none
// came.
const XErrorEvent *x11_untrapped_error(void);
void x11_forget_untrapped_error(void);
// One line for the error, then the end of the program.
[[noreturn]] void x11_die_of_error(const XErrorEvent *e);

#endif
