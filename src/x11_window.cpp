// The X11 window and what the window manager reads of it.
#include "x11_window.h"
#include <stdlib.h>
#include <string.h>
#include <X11/Xatom.h>
#include "img_icon.h"
#include "x11_display.h"
#include "x11_gl.h"

// One record for the current window, zeroed at the start. x11_window_create overwrites win, glxwin
// and cmap, so a caller that replaces a window must keep the old three and hand them to
// x11_window_destroy, which takes them as arguments for that reason.
struct x11_window x11_win;

// _MOTIF_WM_HINTS, the property through which window managers take a request
// for no decorations: five longs, of which only the flags and the decorations
// are set here.
enum {
    // The first three values are places in the array of longs; the last is a bit within the flags
    // item.
    MOTIF_HINTS_FLAGS = 0,
    MOTIF_HINTS_DECORATIONS = 2,
    MOTIF_HINTS_LONGS = 5,
    MOTIF_HINTS_DECORATIONS_GIVEN = 1 << 1, // flag: the decorations field holds
};

// The icon of taskbars and window switchers. _NET_WM_ICON holds each size as
// width, height and ARGB pixels, 32-bit items that Xlib takes as longs.
static void set_icon(void) {
    const size_t count = sizeof img_icon / sizeof img_icon[0];
    // Format 32 makes Xlib step through the data by longs, which are 8 bytes on 64-bit Linux, so
    // the table is copied item by item into an array of that type.
    long *items = (long *)malloc(count * sizeof(long));
    if (!items) {
        return; // the window manager's default icon, then
    }
    for (size_t i = 0; i < count; i++) {
        items[i] = (long)img_icon[i];
    }
    XChangeProperty(x11_disp.dpy, x11_win.win, x11_atom(ATOM_NET_WM_ICON), XA_CARDINAL, 32,
                    PropModeReplace, (const unsigned char *)items, (int)count);
    // Xlib has copied the items into its request by now, so the buffer can go.
    free(items);
}

XSizeHints x11_size_hints(int xsz, int ysz, int fixed, int place_given, int x, int y) {
    XSizeHints sh;
    memset(&sh, 0, sizeof sh);
    // A window manager heeds only the fields whose flag is set; the rest stay zero.
    sh.flags = USSize;
    sh.width = xsz;
    sh.height = ysz;
    if (fixed) {
        sh.flags |= PMinSize | PMaxSize;
        sh.min_width = sh.max_width = xsz;
        sh.min_height = sh.max_height = ysz;
    }
    if (place_given) {
        sh.flags |= USPosition;
        sh.x = x;
        sh.y = y;
    }
    return sh;
}

void x11_window_set_size_hints(int xsz, int ysz, int fixed) {
    // The property is replaced as a whole, so the position asked for is put in again; a change of
    // size alone would otherwise drop it.
    XSizeHints sh =
        x11_size_hints(xsz, ysz, fixed, x11_win.place_given, x11_win.place_x, x11_win.place_y);
    XSetWMNormalHints(x11_disp.dpy, x11_win.win, &sh);
}

static void set_names(void) {
    Display *dpy = x11_disp.dpy;
    XClassHint klass;
    klass.res_name = (char *)"tarnwisp";
    klass.res_class = (char *)"tarnwisp";
    XSetClassHint(dpy, x11_win.win, &klass);
    XStoreName(dpy, x11_win.win, "tarnwisp");
    // XStoreName sets the older WM_NAME; this is the UTF-8 title that newer window managers
    // prefer. The 8 counts the bytes of the name without its closing zero.
    XChangeProperty(dpy, x11_win.win, x11_atom(ATOM_NET_WM_NAME), x11_atom(ATOM_UTF8_STRING), 8,
                    PropModeReplace, (const unsigned char *)"tarnwisp", 8);
}

static void set_no_decorations(void) {
    long motif[MOTIF_HINTS_LONGS] = {};
    motif[MOTIF_HINTS_FLAGS] = MOTIF_HINTS_DECORATIONS_GIVEN;
    motif[MOTIF_HINTS_DECORATIONS] = 0; // none
    Atom motif_atom = x11_atom(ATOM_MOTIF_WM_HINTS);
    // The property's type is the same atom as its name.
    XChangeProperty(x11_disp.dpy, x11_win.win, motif_atom, motif_atom, 32, PropModeReplace,
                    (const unsigned char *)motif, MOTIF_HINTS_LONGS);
}

static void set_properties(int xsz, int ysz) {
    set_names();
    XWMHints wmh;
    memset(&wmh, 0, sizeof wmh);
    wmh.flags = InputHint | StateHint;
    wmh.input = True;
    wmh.initial_state = NormalState;
    XSetWMHints(x11_disp.dpy, x11_win.win, &wmh);
    set_icon();
    x11_window_set_size_hints(xsz, ysz, 1);
    set_no_decorations();
    Atom wm_delete = x11_atom(ATOM_WM_DELETE_WINDOW);
    // With this protocol set, closing the window sends a client message instead of cutting the
    // program's connection.
    XSetWMProtocols(x11_disp.dpy, x11_win.win, &wm_delete, 1);
}

void x11_window_create(int composed, Colormap cmap, int x, int y, int xsz, int ysz) {
    XVisualInfo *vi = x11_gl.visuals[composed];
    XSetWindowAttributes swa;
    memset(&swa, 0, sizeof swa);
    // The visual may differ from the root's. The server then refuses the window with BadMatch
    // unless it gets a colormap of that visual and a border pixel of its own, as the defaults are
    // taken from the parent.
    swa.colormap = cmap;
    swa.background_pixmap = None;
    swa.border_pixel = 0;
    swa.event_mask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                     ButtonMotionMask | StructureNotifyMask | VisibilityChangeMask |
                     PropertyChangeMask;
    x11_win.cmap = cmap;
    // The handle must be stored before set_properties runs, since the helpers there all work on
    // x11_win.win. The place fields must be filled in before this function is called, as the size
    // hints read them.
    x11_win.win = XCreateWindow(x11_disp.dpy, RootWindow(x11_disp.dpy, vi->screen), x, y,
                                (unsigned)xsz, (unsigned)ysz, 0, vi->depth, InputOutput, vi->visual,
                                CWColormap | CWBackPixmap | CWBorderPixel | CWEventMask, &swa);
    set_properties(xsz, ysz);
    GLXFBConfig fbc = x11_gl.configs[composed];
    // Without a framebuffer config the GL draws to the X window itself. Both handles are then
    // equal, which x11_window_destroy takes as the sign that there is no GLX window to destroy.
    x11_win.glxwin = fbc ? glXCreateWindow(x11_disp.dpy, fbc, x11_win.win, NULL) : x11_win.win;
}

void x11_window_destroy(Window win, GLXWindow glxwin, Colormap cmap) {
    // The GLX window goes first, while the X window it was made on may still exist.
    if (glxwin != win) {
        glXDestroyWindow(x11_disp.dpy, glxwin);
    }
    if (win && !x11_win.gone) {
        XDestroyWindow(x11_disp.dpy, win);
    }
    if (cmap) {
        XFreeColormap(x11_disp.dpy, cmap);
    }
}

int x11_window_managed(void) {
    // None is what the server reports for a property that is not set, and it also stays here if
    // the request fails, so both count as not managed. The value of the property is not looked at.
    Atom type = None;
    int format;
    unsigned long n, after;
    unsigned char *data = NULL;
    XGetWindowProperty(x11_disp.dpy, x11_win.win, x11_atom(ATOM_WM_STATE), 0, 1, False,
                       AnyPropertyType, &type, &format, &n, &after, &data);
    if (data) {
        XFree(data);
    }
    return type != None;
}

void x11_window_origin(int *x, int *y) {
    Window child;
    // A reparented window's own x and y are relative to its frame, so its corner is translated to
    // the root instead.
    XTranslateCoordinates(x11_disp.dpy, x11_win.win, x11_disp.root, 0, 0, x, y, &child);
}

Window x11_window_frame(void) {
    // Climbs from parent to parent until the next one is the root: for a window in a border in a
    // frame on the root, the frame is returned. If a query fails, the last window reached is the
    // answer.
    Window w = x11_win.win, root, parent, *children;
    unsigned int n;
    while (XQueryTree(x11_disp.dpy, w, &root, &parent, &children, &n)) {
        if (children) {
            XFree(children);
        }
        if (parent == root || parent == None) {
            break;
        }
        w = parent;
    }
    return w;
}
