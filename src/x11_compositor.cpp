// Composed desktops: the compositor's selection, the mode, the shadow
// workarounds and the window's replacement.
#include "x11_compositor.h"
#include <string.h>
#include <X11/Xatom.h>
#include <X11/extensions/Xfixes.h>
#include "x11_display.h"
#include "x11_gl.h"
#include "x11_outline.h"
#include "x11_window.h"

struct x11_compositor x11_cm;

int x11_composed_mode(int argb_window, int cm_running) {
    return argb_window && cm_running;
}

static Window selection_owner(void) {
    return XGetSelectionOwner(x11_disp.dpy, x11_atom(ATOM_NET_WM_CM_S));
}

// Whether the compositing manager's selection window carries that name.
static int compositor_is(const char *name) {
    Window owner = selection_owner();
    char *owner_name = NULL;
    if (owner == None || !XFetchName(x11_disp.dpy, owner, &owner_name) || !owner_name) {
        return 0;
    }
    int same = strcmp(owner_name, name) == 0;
    XFree(owner_name);
    return same;
}

void x11_compositor_watch(void) {
    if (x11_disp.have_xfixes) {
        XFixesSelectSelectionInput(x11_disp.dpy, x11_disp.root, x11_atom(ATOM_NET_WM_CM_S),
                                   XFixesSetSelectionOwnerNotifyMask |
                                       XFixesSelectionWindowDestroyNotifyMask |
                                       XFixesSelectionClientCloseNotifyMask);
    }
    x11_compositor_changed();
}

void x11_compositor_changed(void) {
    x11_cm.want_composed = x11_composed_mode(x11_gl.argb, selection_owner() != None);
}

int x11_compositor_event(const XEvent *ev) {
    return x11_disp.have_xfixes && ev->type == x11_disp.xfixes_event_base + XFixesSelectionNotify;
}

void x11_compositor_set_mode(int composed) {
    x11_cm.composed = composed;
    x11_outline_set_mode(composed);
    x11_cm.shadow_asked = 0;
}

void x11_compositor_frame_changed(void) {
    x11_cm.shadow_asked = 0;
}

// xcompmgr builds a shadow for a frame before it is mapped, before it knows
// that the frame has alpha, and builds it anew only when the size changes:
// one row less through the manager, now that it is mapped, with the fixed
// size let go for as long; the next size undoes it. (Managers merge resize
// requests in a row, so the second waits for the first.)
static void shrink_for_xcompmgr(void) {
    if (!compositor_is("xcompmgr") || x11_win.height <= 1) {
        return;
    }
    x11_cm.shrunk_height = x11_win.height - 1;
    x11_window_set_size_hints(x11_win.width, x11_win.height, 0);
    XResizeWindow(x11_disp.dpy, x11_win.win, (unsigned)x11_win.width,
                  (unsigned)x11_cm.shrunk_height);
}

void x11_compositor_ask_for_no_shadow(void) {
    if (x11_cm.shadow_asked || !x11_cm.composed) {
        return;
    }
    Window frame = x11_window_frame();
    XWindowAttributes wa;
    if (!XGetWindowAttributes(x11_disp.dpy, frame, &wa) || wa.map_state != IsViewable) {
        return;
    }
    x11_cm.shadow_asked = 1;
    // picom reads _COMPTON_SHADOW from the top-level (frame) window.
    unsigned long off = 0;
    XChangeProperty(x11_disp.dpy, frame, x11_atom(ATOM_COMPTON_SHADOW), XA_CARDINAL, 32,
                    PropModeReplace, (const unsigned char *)&off, 1);
    shrink_for_xcompmgr();
}

int x11_compositor_height_to_restore(int height) {
    if (!x11_cm.shrunk_height || height != x11_cm.shrunk_height) {
        return 0;
    }
    x11_cm.shrunk_height = 0;
    return height + 1;
}

// It is made while the window can be seen and no drag holds it, so that
// nothing but the place carries over, asked of the window manager as the
// user's.
int x11_compositor_replace_window(void) {
    int composed = x11_cm.want_composed;
    Window old_win = x11_win.win;
    GLXWindow old_glxwin = x11_win.glxwin;
    Colormap old_cmap = x11_win.cmap;
    x11_window_origin(&x11_win.place_x, &x11_win.place_y);
    x11_win.place_given = 1;

    Colormap cmap =
        XCreateColormap(x11_disp.dpy, x11_disp.root, x11_gl.visuals[composed]->visual, AllocNone);
    x11_window_create(composed, cmap, x11_win.place_x, x11_win.place_y, x11_win.width,
                      x11_win.height);
    x11_outline_copy_from(old_win, x11_cm.composed, composed);
    int new_context = x11_gl_follow_window(x11_win.glxwin, composed);
    XMapWindow(x11_disp.dpy, x11_win.win);
    x11_window_destroy(old_win, old_glxwin, old_cmap);
    x11_cm.shrunk_height = 0;
    return new_context;
}
