// Keys and drags on X11.
#include "x11_input.h"
#include <string.h>
#include "keysym.h"
#include "scene.h"
#include "x11_display.h"
#include "x11_outline.h"
#include "x11_window.h"

struct x11_drag x11_drag;

// Every press starts from where it is, whoever moves the window: a later
// drag must not move by the travel of an earlier one.
enum x11_drag_action x11_drag_press(struct x11_drag *d, int x, int y, int wm_moves,
                                    int button_down) {
    d->wm_moving = 0;
    d->held = 1;
    d->prev_x = x;
    d->prev_y = y;
    if (!wm_moves) {
        return DRAG_GRAB;
    }
    if (!button_down) {
        return DRAG_NOTHING;
    }
    d->wm_moving = 1;
    return DRAG_HAND_TO_WM;
}

// A release that still reaches the window came before the manager took the
// pointer: the move it was about to start would wait for a release that
// never comes.
enum x11_drag_action x11_drag_release(struct x11_drag *d) {
    d->held = 0;
    if (d->wm_moving) {
        d->wm_moving = 0;
        return DRAG_CANCEL_WM;
    }
    return DRAG_UNGRAB;
}

// While the manager moves the window, motion that still reaches the
// program is the manager's to follow, not the program's. Motion with the
// button held whose press never came (a manager kept it) starts nothing.
void x11_drag_motion(struct x11_drag *d, int x, int y) {
    if (d->wm_moving || !d->held) {
        return;
    }
    d->dx += x - d->prev_x;
    d->dy += y - d->prev_y;
    d->prev_x = x;
    d->prev_y = y;
}

int x11_drag_take(struct x11_drag *d, int *dx, int *dy) {
    *dx = d->dx;
    *dy = d->dy;
    d->dx = d->dy = 0;
    return *dx || *dy;
}

void x11_drag_reset(struct x11_drag *d) {
    d->wm_moving = 0;
    d->held = 0;
}

void x11_input_key(XKeyEvent *key, int pressed) {
    int vk = keysym_key_code(XLookupKeysym(key, 0));
    if (vk >= 0) {
        keyboard(vk, pressed);
    }
}

// Whether the window manager offers moves through _NET_WM_MOVERESIZE: the
// only way under Wayland compositors, whose Xwayland ignores a client's own
// moves.
static int wm_moves_windows(void) {
    return x11_property_lists_atom(x11_disp.root, x11_atom(ATOM_NET_SUPPORTED),
                                   x11_atom(ATOM_NET_WM_MOVERESIZE), 4096);
}

// _NET_WM_MOVERESIZE's directions for a move and for calling one off, and
// its source "application".
enum { MOVERESIZE_MOVE = 8, MOVERESIZE_CANCEL = 11, MOVERESIZE_SOURCE_APP = 1 };

static void send_moveresize(int x_root, int y_root, int direction) {
    XEvent ev;
    memset(&ev, 0, sizeof ev);
    ev.xclient.type = ClientMessage;
    ev.xclient.window = x11_win.win;
    ev.xclient.message_type = x11_atom(ATOM_NET_WM_MOVERESIZE);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = x_root;
    ev.xclient.data.l[1] = y_root;
    ev.xclient.data.l[2] = direction;
    ev.xclient.data.l[3] = Button1;
    ev.xclient.data.l[4] = MOVERESIZE_SOURCE_APP;
    XSendEvent(x11_disp.dpy, x11_disp.root, False,
               SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    XFlush(x11_disp.dpy);
}

int x11_input_button1_down(void) {
    Window root, child;
    int rx, ry, wx, wy;
    unsigned int mask = 0;
    XQueryPointer(x11_disp.dpy, x11_win.win, &root, &child, &rx, &ry, &wx, &wy, &mask);
    return (mask & Button1Mask) != 0;
}

// The button's implicit grab must end before the manager can take the
// pointer.
void x11_input_button_press(XButtonEvent *b) {
    if (b->button != Button1) {
        return;
    }
    int wm_moves = wm_moves_windows();
    int down = wm_moves && x11_input_button1_down();
    switch (x11_drag_press(&x11_drag, b->x_root, b->y_root, wm_moves, down)) {
    case DRAG_HAND_TO_WM:
        XUngrabPointer(x11_disp.dpy, b->time);
        send_moveresize(b->x_root, b->y_root, MOVERESIZE_MOVE);
        break;
    case DRAG_GRAB:
        XGrabPointer(x11_disp.dpy, x11_win.win, False, ButtonMotionMask | ButtonReleaseMask,
                     GrabModeAsync, GrabModeAsync, None, None, b->time);
        break;
    default:
        break;
    }
}

void x11_input_button_release(XButtonEvent *b) {
    if (b->button != Button1) {
        return;
    }
    if (x11_drag_release(&x11_drag) == DRAG_CANCEL_WM) {
        send_moveresize(b->x_root, b->y_root, MOVERESIZE_CANCEL);
    } else {
        XUngrabPointer(x11_disp.dpy, b->time);
    }
}

void x11_input_motion(XMotionEvent *m) {
    if (m->state & Button1Mask) {
        x11_drag_motion(&x11_drag, m->x_root, m->y_root);
    }
}

void x11_input_move_window(void) {
    int dx, dy;
    if (!x11_drag_take(&x11_drag, &dx, &dy)) {
        return;
    }
    int x, y;
    x11_window_origin(&x, &y);
    XMoveWindow(x11_disp.dpy, x11_win.win, x11_clamp16(x + dx), x11_clamp16(y + dy));
}
