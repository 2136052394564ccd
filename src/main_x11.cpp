// The Linux shell: an undecorated X11 window with a GLX context, the event
// loop and drag, and the services the scene calls. The window's bounding
// shape (X Shape extension) follows the drawn silhouette; on a composed
// desktop the window has alpha instead, and the silhouette is its input
// shape.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/Xatom.h>
#include <X11/XKBlib.h>
#include <X11/keysym.h>
#include <X11/extensions/shape.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrender.h>
#include <GL/glx.h>
#include <GL/glxext.h>
#include "cmdline.h"
#include "dynarr.h"
#include "img_icon.h"
#include "main_wayland.h"
#include "scene.h"
#include "shape.h"
#include "timer.h"

#ifdef TARNWISP_FRAME_STATS
#include "x11_frame_stats.h" // the measurement build of bench/x11_fps.sh
#else
#define STATS(call)
#endif

// Everything the shell keeps between calls, in one place.
static struct x11_shell {
    Display *dpy;
    Window win;
    GLXWindow glxwin; // the window as the GL draws to it, with its config
    Colormap cmap;
    GLXContext ctx;
    int done;
    int win_gone; // destroyed by someone else: nothing left to destroy
    int have_shape;
    Atom wm_protocols_atom, wm_delete_atom;

    // Composed desktops: while a compositing manager owns cm_atom the window
    // has a visual with alpha and is drawn composed, where the server offers
    // one; else the 24-bit visual, which the server need not compose itself
    // and whose covering it reports. XFixes reports every change of that
    // owner; a change of mode makes a new window with the other visual.
    // Indexed by composed: 0 the 24-bit visual, 1 the one with alpha.
    XVisualInfo *visuals[2];
    GLXFBConfig configs[2];
    int argb; // both visuals are there to switch between
    int composed;
    int want_composed; // the mode the compositor calls for, made at the next frame
    Atom cm_atom;
    int have_xfixes, xfixes_event_base;
    int wm_moving;     // a drag handed to the window manager, button still down
    int shadow_asked;  // the compositors were asked for no shadow of this frame
    int shrunk_height; // the height asked for a moment, to be undone; 0: none

    // The argument vector, kept for the life of the process: tex_fname
    // points into it.
    char **args;

    int win_move_dx, win_move_dy;      // drag gathered since the last frame
    int place_given, place_x, place_y; // the position asked of the window manager
    int prev_x, prev_y;                // pointer at the last drag event, root coordinates
    int cur_width, cur_height;         // size given to the last reshape

    // The rectangle list last sent as the bounding shape, and a scratch list
    // for the next one; both grow and are kept, so a frame allocates nothing
    // here.
    XRectangle *sent_rects, *next_rects;
    int sent_count = -1; // -1: nothing remembered
    int sent_cap, next_cap;

    // The first X error waits in here for the loop to judge it: errors can
    // only be examined safely outside Xlib's handler.
    XErrorEvent first_error;
    int error_seen;

    // Whether anybody can see the window: nothing is drawn while nobody can.
    int mapped, minimised, covered;
    Atom net_wm_state_atom, net_wm_state_hidden_atom;

    // Frame pacing: sleeping to each frame's deadline once swaps are found
    // not to wait, else timing runs of frames to find out.
    struct timer_pace pace;
    int pace_sleeps;
    int pace_probe_frames;
    unsigned int pace_probe_start;
} x11;

// The scene's key codes for the keys that have one; -1 for the rest.
static int x11_key_code(KeySym ks) {
    if (ks >= XK_a && ks <= XK_z) {
        return 'A' + (int)(ks - XK_a);
    }
    if (ks >= XK_A && ks <= XK_Z) {
        return 'A' + (int)(ks - XK_A);
    }
    if (ks >= XK_0 && ks <= XK_9) {
        return '0' + (int)(ks - XK_0);
    }
    if (ks >= XK_F1 && ks <= XK_F12) {
        return KEY_F1 + (int)(ks - XK_F1);
    }
    if (ks >= XK_KP_0 && ks <= XK_KP_9) {
        return KEY_NUMPAD0 + (int)(ks - XK_KP_0);
    }
    // clang-format off
    static const struct {
        KeySym ks;
        int vk;
    } keys[] = {
        {XK_BackSpace, KEY_BACKSPACE},    {XK_Tab, KEY_TAB},
        {XK_Return, KEY_RETURN},          {XK_KP_Enter, KEY_RETURN},
        {XK_Shift_L, KEY_SHIFT},          {XK_Shift_R, KEY_SHIFT},
        {XK_Control_L, KEY_CONTROL},      {XK_Control_R, KEY_CONTROL},
        {XK_Alt_L, KEY_ALT},              {XK_Alt_R, KEY_ALT},
        {XK_Pause, KEY_PAUSE},            {XK_Caps_Lock, KEY_CAPS_LOCK},
        {XK_Escape, KEY_ESCAPE},          {XK_space, KEY_SPACE},
        {XK_Prior, KEY_PAGE_UP},          {XK_Next, KEY_PAGE_DOWN},
        {XK_End, KEY_END},                {XK_Home, KEY_HOME},
        {XK_Left, KEY_LEFT},              {XK_Up, KEY_UP},
        {XK_Right, KEY_RIGHT},            {XK_Down, KEY_DOWN},
        {XK_Insert, KEY_INSERT},          {XK_Delete, KEY_DELETE},
        {XK_KP_Multiply, KEY_MULTIPLY},   {XK_KP_Add, KEY_ADD},
        {XK_KP_Subtract, KEY_SUBTRACT},   {XK_KP_Decimal, KEY_DECIMAL},
        {XK_KP_Divide, KEY_DIVIDE},
    };
    // clang-format on
    for (size_t i = 0; i < sizeof keys / sizeof keys[0]; i++) {
        if (keys[i].ks == ks) {
            return keys[i].vk;
        }
    }
    return -1;
}

static int clamp16(int v) {
    return v < -32768 ? -32768 : (v > 32767 ? 32767 : v);
}

// Turns scan rectangles into X rectangles. X carries coordinates in 16 bits:
// a run that starts beyond them is dropped and one that reaches past them is
// cut at the limit, so nothing wraps. The order, and with it YXBanded, stays.
static int x11_convert_rects(const struct shape_rect *in, int n, XRectangle *out) {
    int count = 0;
    for (int i = 0; i < n; i++) {
        int left = clamp16(in[i].left), right = clamp16(in[i].right);
        int top = clamp16(in[i].top), bottom = clamp16(in[i].bottom);
        if (right <= left || bottom <= top) {
            continue;
        }
        out[count].x = (short)left;
        out[count].y = (short)top;
        out[count].width = (unsigned short)(right - left);
        out[count].height = (unsigned short)(bottom - top);
        count++;
    }
    return count;
}

// Drawn composed only when the desktop composes and the window can carry
// alpha; otherwise cut to the silhouette as on a plain server.
static int x11_composed_mode(int argb_window, int cm_running) {
    return argb_window && cm_running;
}

// Whether an atom list (such as _NET_SUPPORTED) holds the atom.
static int x11_lists_atom(const Atom *list, unsigned long n, Atom atom) {
    for (unsigned long i = 0; i < n; i++) {
        if (list[i] == atom) {
            return 1;
        }
    }
    return 0;
}

// Whether the window's atom-list property holds the atom, among its first
// max_atoms.
static int property_lists_atom(Window w, Atom property, Atom atom, long max_atoms) {
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char *data = NULL;
    if (XGetWindowProperty(x11.dpy, w, property, 0, max_atoms, False, XA_ATOM, &type, &format, &n,
                           &after, &data) != Success) {
        return 0;
    }
    int listed =
        data && type == XA_ATOM && format == 32 && x11_lists_atom((const Atom *)data, n, atom);
    if (data) {
        XFree(data);
    }
    return listed;
}

static void shape_forget(void) {
    x11.sent_count = -1;
}

// Makes the scratch list the remembered one when it differs from what was
// sent last; returns 1 then, 0 when it is the same list again.
static int shape_remember(int n) {
    if (n == x11.sent_count &&
        memcmp(x11.next_rects, x11.sent_rects, (size_t)n * sizeof *x11.next_rects) == 0) {
        return 0;
    }
    XRectangle *tmp = x11.sent_rects;
    int tmp_cap = x11.sent_cap;
    x11.sent_rects = x11.next_rects;
    x11.sent_cap = x11.next_cap;
    x11.next_rects = tmp;
    x11.next_cap = tmp_cap;
    x11.sent_count = n;
    return 1;
}

static int grow_next_rects(int n) {
    if (n <= x11.next_cap) {
        return 0;
    }
    int cap = x11.next_cap ? x11.next_cap : 256;
    while (cap < n) {
        cap *= 2;
    }
    void *p = realloc(x11.next_rects, (size_t)cap * sizeof *x11.next_rects);
    if (!p) {
        fprintf(stderr, "failed to allocate the window shape\n");
        return -1;
    }
    x11.next_rects = (XRectangle *)p;
    x11.next_cap = cap;
    return 0;
}

static int on_x_error(Display *, XErrorEvent *e) {
    if (!x11.error_seen && !x11.win_gone) {
        x11.first_error = *e;
        x11.error_seen = 1;
    }
    return 0;
}

// Errors that follow the destruction of our window by someone else are the
// expected tail of it: the loop ends as for a close request. Any other error
// ends the program with one line.
static void check_x_error(void) {
    if (!x11.error_seen) {
        return;
    }
    XSync(x11.dpy, False);
    XEvent ev;
    if (x11.win_gone || XCheckTypedWindowEvent(x11.dpy, x11.win, DestroyNotify, &ev)) {
        x11.win_gone = 1;
        x11.done = 1;
        // The rest of the frame must not reach the driver with the drawable
        // gone: without a current context its calls do nothing.
        glXMakeCurrent(x11.dpy, None, NULL);
        return;
    }
    char text[128];
    XGetErrorText(x11.dpy, x11.first_error.error_code, text, sizeof text);
    fprintf(stderr, "X error: %s (request %d.%d)\n", text, x11.first_error.request_code,
            x11.first_error.minor_code);
    fflush(stdout);
    _exit(1);
}

static void ask_for_no_shadow(void);

// A window destroyed from outside shows first as errors while the driver
// asks the server about the drawable during the swap; they are judged at
// once, before the scene reads the frame back.
//
// After a swap, Mesa's software driver takes the drawable's size anew at
// the next read of the framebuffer. When the window has just been resized,
// a large read that does this (the scene's stencil read-back) can run past
// the new buffers and crash; a one-pixel read takes that step first.
void swap_buffers(void) {
    if (wl_shell_active()) {
        wl_shell_swap_buffers();
        return;
    }
    ask_for_no_shadow();
    STATS(stats_mark(STATS_SWAP_BEGIN));
    glXSwapBuffers(x11.dpy, x11.glxwin);
    check_x_error();
    unsigned char pixel[4];
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    STATS(stats_mark(STATS_SWAP_END));
}

void quit(void) {
    if (wl_shell_active()) {
        wl_shell_quit();
        return;
    }
    x11.done = 1;
}

// Composed, the picture itself has the outline and the silhouette only
// decides where clicks go; else the outline is the window's.
static int shape_kind(void) {
    return x11.composed ? ShapeInput : ShapeBounding;
}

void window_shape(unsigned char *pixels, int xsz, int ysz) {
    if (wl_shell_active()) {
        wl_shell_window_shape(pixels, xsz, ysz);
        return;
    }
    if (!x11.have_shape || x11.win_gone) {
        return;
    }
    if (!pixels) {
        XShapeCombineMask(x11.dpy, x11.win, shape_kind(), 0, 0, None, ShapeSet);
        shape_forget();
        STATS(stats_shape_cleared());
        return;
    }
    STATS(stats_mark(STATS_SCAN_BEGIN));
    struct shape_rect brect;
    struct shape_rect *rects = shape_scan(pixels, xsz, ysz, &brect);
    if (!rects) {
        return;
    }
    int n = dynarr_size(rects);
    if (n > 0 && grow_next_rects(n) == 0) {
        n = x11_convert_rects(rects, n, x11.next_rects);
    } else {
        n = 0;
    }
    dynarr_free(rects);
    STATS(stats_mark(STATS_SCAN_END));
    // An empty mask leaves the shape as it was, as does an unchanged one.
    if (n > 0 && shape_remember(n)) {
        XShapeCombineRectangles(x11.dpy, x11.win, shape_kind(), 0, 0, x11.sent_rects, n, ShapeSet,
                                YXBanded);
    }
    STATS(stats_shape_sent(x11.dpy));
}

static int on_x_io_error(Display *) {
    fprintf(stderr, "lost connection to the display\n");
    fflush(stdout);
    _exit(1);
}

// Depth and stencil bits to ask for: 24 and 8 first, then settling for less.
static const int depth_stencil_wanted[][2] = {{24, 8}, {16, 8}, {1, 8}, {24, 1}, {1, 1}, {1, 0}};

static XVisualInfo *choose_visual(void) {
    for (const int *ds : depth_stencil_wanted) {
        // clang-format off
        int attr[] = {GLX_RGBA, GLX_DOUBLEBUFFER,
                      GLX_RED_SIZE, 1, GLX_GREEN_SIZE, 1, GLX_BLUE_SIZE, 1,
                      GLX_DEPTH_SIZE, ds[0], GLX_STENCIL_SIZE, ds[1], None};
        // clang-format on
        XVisualInfo *vi = glXChooseVisual(x11.dpy, DefaultScreen(x11.dpy), attr);
        if (vi) {
            return vi;
        }
    }
    return NULL;
}

// A double-buffered config whose X visual has depth 32 with an alpha
// channel, so that compositing managers blend the window; depth and stencil
// as in choose_visual, for drawing without a compositor. The caller frees
// the visual and *fbc.
static XVisualInfo *choose_argb_visual(GLXFBConfig *fbc) {
    for (const int *ds : depth_stencil_wanted) {
        // clang-format off
        int attr[] = {GLX_RENDER_TYPE, GLX_RGBA_BIT, GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT,
                      GLX_DOUBLEBUFFER, True,
                      GLX_RED_SIZE, 1, GLX_GREEN_SIZE, 1, GLX_BLUE_SIZE, 1, GLX_ALPHA_SIZE, 1,
                      GLX_DEPTH_SIZE, ds[0], GLX_STENCIL_SIZE, ds[1], None};
        // clang-format on
        int n = 0;
        GLXFBConfig *configs = glXChooseFBConfig(x11.dpy, DefaultScreen(x11.dpy), attr, &n);
        for (int i = 0; i < n; i++) {
            XVisualInfo *vi = glXGetVisualFromFBConfig(x11.dpy, configs[i]);
            if (!vi) {
                continue;
            }
            XRenderPictFormat *fmt = XRenderFindVisualFormat(x11.dpy, vi->visual);
            if (vi->depth == 32 && fmt && fmt->direct.alphaMask) {
                *fbc = configs[i];
                XFree(configs);
                return vi;
            }
            XFree(vi);
        }
        if (configs) {
            XFree(configs);
        }
    }
    return NULL;
}

// The config of a visual, which a GLX window needs; NULL where the server
// has none for it.
static GLXFBConfig config_of_visual(VisualID id) {
    int n = 0;
    GLXFBConfig *all = glXGetFBConfigs(x11.dpy, DefaultScreen(x11.dpy), &n);
    GLXFBConfig found = NULL;
    for (int i = 0; i < n && !found; i++) {
        int vid = 0;
        if (glXGetFBConfigAttrib(x11.dpy, all[i], GLX_VISUAL_ID, &vid) == Success &&
            (VisualID)vid == id) {
            found = all[i];
        }
    }
    if (all) {
        XFree(all);
    }
    return found;
}

// Both visuals where the server has both with their configs; else only the
// 24-bit one, which a window then keeps for good (configs[0] may be NULL).
static int choose_visuals(void) {
    x11.visuals[0] = choose_visual();
    if (!x11.visuals[0]) {
        return -1;
    }
    x11.configs[0] = config_of_visual(x11.visuals[0]->visualid);
    if (x11.configs[0]) {
        x11.visuals[1] = choose_argb_visual(&x11.configs[1]);
    }
    x11.argb = x11.visuals[1] != NULL;
    return 0;
}

static void print_visual(XVisualInfo *vi) {
    int r, g, b, depth, stencil;
    glXGetConfig(x11.dpy, vi, GLX_RED_SIZE, &r);
    glXGetConfig(x11.dpy, vi, GLX_GREEN_SIZE, &g);
    glXGetConfig(x11.dpy, vi, GLX_BLUE_SIZE, &b);
    glXGetConfig(x11.dpy, vi, GLX_DEPTH_SIZE, &depth);
    glXGetConfig(x11.dpy, vi, GLX_STENCIL_SIZE, &stencil);
    printf("got pixel format: %d bpp (r%d g%d b%d), %d zbuffer, %d stencil\n", r + g + b, r, g, b,
           depth, stencil);
    fflush(stdout);
}

// _MOTIF_WM_HINTS, the property through which window managers take a request
// for no decorations: five longs, of which only the flags and the decorations
// are set here.
enum {
    MOTIF_HINTS_FLAGS = 0,
    MOTIF_HINTS_DECORATIONS = 2,
    MOTIF_HINTS_LONGS = 5,
    MOTIF_HINTS_DECORATIONS_GIVEN = 1 << 1, // flag: the decorations field holds
};

// The icon of taskbars and window switchers. _NET_WM_ICON holds each size as
// width, height and ARGB pixels, 32-bit items that Xlib takes as longs.
static void set_window_icon(void) {
    const size_t count = sizeof img_icon / sizeof img_icon[0];
    long *items = (long *)malloc(count * sizeof(long));
    if (!items) {
        return; // the window manager's default icon, then
    }
    for (size_t i = 0; i < count; i++) {
        items[i] = (long)img_icon[i];
    }
    XChangeProperty(x11.dpy, x11.win, XInternAtom(x11.dpy, "_NET_WM_ICON", False), XA_CARDINAL, 32,
                    PropModeReplace, (const unsigned char *)items, (int)count);
    free(items);
}

// A fixed size (least = most) is what tiling managers such as sway and i3
// float at its own size instead of tiling.
static void set_size_hints(int xsz, int ysz, int fixed) {
    XSizeHints sh;
    memset(&sh, 0, sizeof sh);
    sh.flags = USSize;
    sh.width = xsz;
    sh.height = ysz;
    if (fixed) {
        sh.flags |= PMinSize | PMaxSize;
        sh.min_width = sh.max_width = xsz;
        sh.min_height = sh.max_height = ysz;
    }
    if (x11.place_given) {
        sh.flags |= USPosition;
        sh.x = x11.place_x;
        sh.y = x11.place_y;
    }
    XSetWMNormalHints(x11.dpy, x11.win, &sh);
}

static void set_window_properties(int xsz, int ysz) {
    XClassHint klass;
    klass.res_name = (char *)"tarnwisp";
    klass.res_class = (char *)"tarnwisp";
    XSetClassHint(x11.dpy, x11.win, &klass);
    XStoreName(x11.dpy, x11.win, "tarnwisp");
    XChangeProperty(x11.dpy, x11.win, XInternAtom(x11.dpy, "_NET_WM_NAME", False),
                    XInternAtom(x11.dpy, "UTF8_STRING", False), 8, PropModeReplace,
                    (const unsigned char *)"tarnwisp", 8);

    XWMHints wmh;
    memset(&wmh, 0, sizeof wmh);
    wmh.flags = InputHint | StateHint;
    wmh.input = True;
    wmh.initial_state = NormalState;
    XSetWMHints(x11.dpy, x11.win, &wmh);
    set_window_icon();

    set_size_hints(xsz, ysz, 1);

    long motif[MOTIF_HINTS_LONGS] = {};
    motif[MOTIF_HINTS_FLAGS] = MOTIF_HINTS_DECORATIONS_GIVEN;
    motif[MOTIF_HINTS_DECORATIONS] = 0; // none
    Atom motif_atom = XInternAtom(x11.dpy, "_MOTIF_WM_HINTS", False);
    XChangeProperty(x11.dpy, x11.win, motif_atom, motif_atom, 32, PropModeReplace,
                    (const unsigned char *)motif, MOTIF_HINTS_LONGS);

    x11.wm_protocols_atom = XInternAtom(x11.dpy, "WM_PROTOCOLS", False);
    x11.wm_delete_atom = XInternAtom(x11.dpy, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(x11.dpy, x11.win, &x11.wm_delete_atom, 1);
}

// X window sizes are at least 1; the GL's viewport may allow less than X.
static int window_extent(int v, int gl_max) {
    return v < 1 ? 1 : window_extent_cap(v, gl_max);
}

// The largest viewport the context takes (0 where it does not say), which
// the window must not outgrow: the scene draws and reads back the whole
// window. Asked on a one-pixel window, as the driver may fail to bind to a
// window larger than it takes.
static void max_viewport(XVisualInfo *vi, Colormap cmap, int *width, int *height) {
    XSetWindowAttributes swa;
    memset(&swa, 0, sizeof swa);
    swa.colormap = cmap;
    Window probe = XCreateWindow(x11.dpy, RootWindow(x11.dpy, vi->screen), 0, 0, 1, 1, 0, vi->depth,
                                 InputOutput, vi->visual, CWColormap | CWBorderPixel, &swa);
    GLint dims[2] = {0, 0};
    if (glXMakeCurrent(x11.dpy, probe, x11.ctx)) {
        glGetIntegerv(GL_MAX_VIEWPORT_DIMS, dims);
        glXMakeCurrent(x11.dpy, None, NULL);
    }
    XDestroyWindow(x11.dpy, probe);
    *width = dims[0];
    *height = dims[1];
}

static GLXContext create_context(int composed) {
    GLXFBConfig fbc = x11.configs[composed];
    return fbc ? glXCreateNewContext(x11.dpy, fbc, GLX_RGBA_TYPE, NULL, True)
               : glXCreateContext(x11.dpy, x11.visuals[composed], NULL, True);
}

// A window of the mode's visual and colormap at x, y on the root, with all
// that the window manager reads, not yet mapped; and the GL's drawable for
// it, which carries its config, so that one context can draw to windows of
// either visual.
static void create_window(int composed, Colormap cmap, int x, int y, int xsz, int ysz) {
    XVisualInfo *vi = x11.visuals[composed];
    XSetWindowAttributes swa;
    memset(&swa, 0, sizeof swa);
    swa.colormap = cmap;
    swa.background_pixmap = None;
    swa.border_pixel = 0;
    swa.event_mask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                     ButtonMotionMask | StructureNotifyMask | VisibilityChangeMask |
                     PropertyChangeMask;
    x11.cmap = cmap;
    x11.win = XCreateWindow(x11.dpy, RootWindow(x11.dpy, vi->screen), x, y, (unsigned)xsz,
                            (unsigned)ysz, 0, vi->depth, InputOutput, vi->visual,
                            CWColormap | CWBackPixmap | CWBorderPixel | CWEventMask, &swa);
    set_window_properties(xsz, ysz);
    GLXFBConfig fbc = x11.configs[composed];
    x11.glxwin = fbc ? glXCreateWindow(x11.dpy, fbc, x11.win, NULL) : x11.win;
}

static void destroy_window(Window win, GLXWindow glxwin, Colormap cmap) {
    if (glxwin != win) {
        glXDestroyWindow(x11.dpy, glxwin);
    }
    if (win && !x11.win_gone) {
        XDestroyWindow(x11.dpy, win);
    }
    if (cmap) {
        XFreeColormap(x11.dpy, cmap);
    }
}

static void close_display(void) {
    destroy_window(x11.win, x11.glxwin, x11.cmap);
    for (XVisualInfo *vi : x11.visuals) {
        if (vi) {
            XFree(vi);
        }
    }
    XCloseDisplay(x11.dpy);
}

static int compositor_running(void) {
    return XGetSelectionOwner(x11.dpy, x11.cm_atom) != None;
}

// Whether the compositing manager's selection window carries that name.
static int compositor_is(const char *name) {
    Window owner = XGetSelectionOwner(x11.dpy, x11.cm_atom);
    char *owner_name = NULL;
    if (owner == None || !XFetchName(x11.dpy, owner, &owner_name) || !owner_name) {
        return 0;
    }
    int same = strcmp(owner_name, name) == 0;
    XFree(owner_name);
    return same;
}

// XFixes tells of every new owner of the compositing manager's selection,
// and of its end; without XFixes the mode chosen at the start stays.
static void watch_compositor(Window root) {
    char name[32];
    snprintf(name, sizeof name, "_NET_WM_CM_S%d", DefaultScreen(x11.dpy));
    x11.cm_atom = XInternAtom(x11.dpy, name, False);
    int error_base;
    x11.have_xfixes = XFixesQueryExtension(x11.dpy, &x11.xfixes_event_base, &error_base);
    if (x11.have_xfixes) {
        XFixesSelectSelectionInput(x11.dpy, root, x11.cm_atom,
                                   XFixesSetSelectionOwnerNotifyMask |
                                       XFixesSelectionWindowDestroyNotifyMask |
                                       XFixesSelectionClientCloseNotifyMask);
    }
}

// The window manager's frame around the window, or the window itself.
static Window top_level(void) {
    Window w = x11.win, root, parent, *children;
    unsigned int n;
    while (XQueryTree(x11.dpy, w, &root, &parent, &children, &n)) {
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

// Compositors' own ways to leave out a shadow of the whole rectangle, asked
// once the frame shows; each is harmless where that compositor is absent.
static void ask_for_no_shadow(void) {
    if (x11.shadow_asked || !x11.composed) {
        return;
    }
    Window frame = top_level();
    XWindowAttributes wa;
    if (!XGetWindowAttributes(x11.dpy, frame, &wa) || wa.map_state != IsViewable) {
        return;
    }
    x11.shadow_asked = 1;
    // picom reads _COMPTON_SHADOW from the top-level (frame) window.
    Atom shadow = XInternAtom(x11.dpy, "_COMPTON_SHADOW", False);
    unsigned long off = 0;
    XChangeProperty(x11.dpy, frame, shadow, XA_CARDINAL, 32, PropModeReplace,
                    (const unsigned char *)&off, 1);
    // xcompmgr builds a shadow for a frame before it is mapped, before it
    // knows that the frame has alpha, and builds it anew only when the size
    // changes: one row less through the manager, now that it is mapped, with
    // the fixed size let go for as long; on_configure undoes it. (Managers
    // merge resize requests in a row, so the second waits for the first.)
    if (compositor_is("xcompmgr") && x11.cur_height > 1) {
        x11.shrunk_height = x11.cur_height - 1;
        set_size_hints(x11.cur_width, x11.cur_height, 0);
        XResizeWindow(x11.dpy, x11.win, (unsigned)x11.cur_width, (unsigned)x11.shrunk_height);
    }
}

// Switches between the cut window and the composed one: the shape that the
// other mode kept is given back whole, and the next frame sets its own.
static void set_mode(int composed) {
    x11.composed = composed;
    if (x11.have_shape) {
        XShapeCombineMask(x11.dpy, x11.win, composed ? ShapeBounding : ShapeInput, 0, 0, None,
                          ShapeSet);
        shape_forget();
    }
    x11.shadow_asked = 0;
    set_composed(composed);
}

static void on_compositor_change(void) {
    x11.want_composed = x11_composed_mode(x11.argb, compositor_running());
}

static int init_gl(int xsz, int ysz) {
    x11.dpy = XOpenDisplay(NULL);
    if (!x11.dpy) {
        fprintf(stderr, "failed to open display\n");
        return -1;
    }
    XSetErrorHandler(on_x_error);
    XSetIOErrorHandler(on_x_io_error);

    int shape_event_base, shape_error_base;
    x11.have_shape = XShapeQueryExtension(x11.dpy, &shape_event_base, &shape_error_base);
    if (!x11.have_shape) {
        fprintf(stderr, "the display has no shape extension: the window stays rectangular\n");
    }
    set_cut_hides_outside(x11.have_shape);

    if (choose_visuals() == -1) {
        fprintf(stderr, "failed to find suitable pixel format\n");
        XCloseDisplay(x11.dpy);
        return -1;
    }
    Window root = DefaultRootWindow(x11.dpy);
    watch_compositor(root);
    on_compositor_change();
    int composed = x11.want_composed;
    XVisualInfo *vi = x11.visuals[composed];
    print_visual(vi);

    Colormap cmap = XCreateColormap(x11.dpy, root, vi->visual, AllocNone);
    x11.ctx = create_context(composed);
    if (!x11.ctx) {
        fprintf(stderr, "failed to create OpenGL context\n");
        XFreeColormap(x11.dpy, cmap);
        close_display();
        return -1;
    }
    int max_width, max_height;
    max_viewport(vi, cmap, &max_width, &max_height);
    xsz = window_extent(xsz, max_width);
    ysz = window_extent(ysz, max_height);

    x11.place_given = win_x >= 0;
    x11.place_x = x11.place_given ? clamp16(win_x) : 0;
    x11.place_y = x11.place_given ? clamp16(win_y) : 0;
    create_window(composed, cmap, x11.place_x, x11.place_y, xsz, ysz);
    glXMakeContextCurrent(x11.dpy, x11.glxwin, x11.glxwin, x11.ctx);

    // A held key then repeats key-downs without releases in between, as on
    // Windows. Where the server cannot, the extra releases do nothing.
    XkbSetDetectableAutoRepeat(x11.dpy, True, NULL);

    // A window the server refused would never be mapped.
    XSync(x11.dpy, False);
    check_x_error();
    // The map is not waited for: a window manager that is still starting
    // may take the window late or never. The loop sees it come (on_map).
    XMapWindow(x11.dpy, x11.win);
    set_mode(composed);
    x11.cur_width = xsz;
    x11.cur_height = ysz;
    reshape(xsz, ysz);
    return 0;
}

static void teardown(void) {
    cleanup();
    glXMakeCurrent(x11.dpy, None, NULL);
    glXDestroyContext(x11.dpy, x11.ctx);
    close_display();
}

static void on_key(XKeyEvent *key, int pressed) {
    int vk = x11_key_code(XLookupKeysym(key, 0));
    if (vk >= 0) {
        keyboard(vk, pressed);
    }
}

// Whether the window manager offers moves through _NET_WM_MOVERESIZE.
static int wm_moves_windows(Atom moveresize) {
    return property_lists_atom(DefaultRootWindow(x11.dpy),
                               XInternAtom(x11.dpy, "_NET_SUPPORTED", False), moveresize, 4096);
}

// _NET_WM_MOVERESIZE's directions for a move and for calling one off, and
// its source "application".
enum { MOVERESIZE_MOVE = 8, MOVERESIZE_CANCEL = 11, MOVERESIZE_SOURCE_APP = 1 };

static void send_moveresize(int x_root, int y_root, int direction) {
    XEvent ev;
    memset(&ev, 0, sizeof ev);
    ev.xclient.type = ClientMessage;
    ev.xclient.window = x11.win;
    ev.xclient.message_type = XInternAtom(x11.dpy, "_NET_WM_MOVERESIZE", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = x_root;
    ev.xclient.data.l[1] = y_root;
    ev.xclient.data.l[2] = direction;
    ev.xclient.data.l[3] = Button1;
    ev.xclient.data.l[4] = MOVERESIZE_SOURCE_APP;
    XSendEvent(x11.dpy, DefaultRootWindow(x11.dpy), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    XFlush(x11.dpy);
}

static int button1_down(void) {
    Window root, child;
    int rx, ry, wx, wy;
    unsigned int mask = 0;
    XQueryPointer(x11.dpy, x11.win, &root, &child, &rx, &ry, &wx, &wy, &mask);
    return (mask & Button1Mask) != 0;
}

// Hands the drag to the window manager: the only way under Wayland
// compositors, whose Xwayland ignores a client's own moves. The button's
// implicit grab must end first, so that the manager can take the pointer.
// A click already over is no drag: some managers would wait for a release
// that has come and gone.
static int start_wm_move(XButtonEvent *b) {
    if (!wm_moves_windows(XInternAtom(x11.dpy, "_NET_WM_MOVERESIZE", False))) {
        return 0;
    }
    if (!button1_down()) {
        return 1;
    }
    XUngrabPointer(x11.dpy, b->time);
    send_moveresize(b->x_root, b->y_root, MOVERESIZE_MOVE);
    x11.wm_moving = 1;
    return 1;
}

// A release that still reaches the window came before the manager took the
// pointer: the move it was about to start would wait for a release that
// never comes.
static void on_button_release(XButtonEvent *b) {
    if (b->button != Button1) {
        return;
    }
    if (x11.wm_moving) {
        send_moveresize(b->x_root, b->y_root, MOVERESIZE_CANCEL);
        x11.wm_moving = 0;
        return;
    }
    XUngrabPointer(x11.dpy, b->time);
}

static void on_button_press(XButtonEvent *b) {
    if (b->button != Button1) {
        return;
    }
    x11.wm_moving = 0;
    if (start_wm_move(b)) {
        return;
    }
    x11.prev_x = b->x_root;
    x11.prev_y = b->y_root;
    XGrabPointer(x11.dpy, x11.win, False, ButtonMotionMask | ButtonReleaseMask, GrabModeAsync,
                 GrabModeAsync, None, None, b->time);
}

static void on_motion(XMotionEvent *m) {
    if (!(m->state & Button1Mask)) {
        return;
    }
    x11.win_move_dx += m->x_root - x11.prev_x;
    x11.win_move_dy += m->y_root - x11.prev_y;
    x11.prev_x = m->x_root;
    x11.prev_y = m->y_root;
}

static void on_size(int width, int height) {
    if (x11.shrunk_height && height == x11.shrunk_height) {
        int h = x11.shrunk_height + 1;
        x11.shrunk_height = 0;
        XResizeWindow(x11.dpy, x11.win, (unsigned)width, (unsigned)h);
        set_size_hints(width, h, 1);
        return;
    }
    if (width != x11.cur_width || height != x11.cur_height) {
        x11.cur_width = width;
        x11.cur_height = height;
        reshape(width, height);
    }
}

// The window manager may have chosen another size than the one asked.
static void on_map(void) {
    XWindowAttributes wa;
    if (XGetWindowAttributes(x11.dpy, x11.win, &wa)) {
        on_size(wa.width, wa.height);
    }
}

static int vis_read_minimised(void) {
    return property_lists_atom(x11.win, x11.net_wm_state_atom, x11.net_wm_state_hidden_atom, 64);
}

// The state as it is now; the events still queued bring it up to date.
static void vis_init(void) {
    x11.net_wm_state_atom = XInternAtom(x11.dpy, "_NET_WM_STATE", False);
    x11.net_wm_state_hidden_atom = XInternAtom(x11.dpy, "_NET_WM_STATE_HIDDEN", False);
    XWindowAttributes wa;
    XGetWindowAttributes(x11.dpy, x11.win, &wa);
    x11.mapped = wa.map_state != IsUnmapped;
    x11.minimised = vis_read_minimised();
}

// Unmapped: minimised or on another workspace, for most window managers.
// Minimised: also the state some give a minimised window that they keep
// mapped. Fully covered: also what the window gets when the manager unmaps
// the frame around it.
static void vis_on_event(XEvent *ev) {
    switch (ev->type) {
    case MapNotify:
        if (ev->xmap.window == x11.win) {
            x11.mapped = 1;
        }
        break;
    case UnmapNotify:
        if (ev->xunmap.window == x11.win) {
            x11.mapped = 0;
        }
        break;
    case VisibilityNotify:
        if (ev->xvisibility.window == x11.win) {
            x11.covered = ev->xvisibility.state == VisibilityFullyObscured;
        }
        break;
    case PropertyNotify:
        if (ev->xproperty.window == x11.win && ev->xproperty.atom == x11.net_wm_state_atom) {
            x11.minimised = vis_read_minimised();
        }
        break;
    }
}

static int window_visible(void) {
    return x11.mapped && !x11.minimised && !x11.covered;
}

// Frame pacing: never more frames than the display shows. The driver is
// asked to wait for the display at each swap; where its swaps turn out not
// to wait (software renderers, a driver set not to), the loop sleeps to
// each frame's deadline at the display's refresh rate.
enum { PACE_PROBE_FRAMES = 30 };
#ifdef TARNWISP_UNPACED
enum { PACE_ON = 0 }; // the benchmarks' build: as many frames as it can draw
#else
enum { PACE_ON = 1 };
#endif

static int has_glx_extension(const char *name) {
    const char *all = glXQueryExtensionsString(x11.dpy, DefaultScreen(x11.dpy));
    size_t len = strlen(name);
    for (const char *p = all; p && (p = strstr(p, name)) != NULL; p += len) {
        if ((p == all || p[-1] == ' ') && (p[len] == ' ' || p[len] == '\0')) {
            return 1;
        }
    }
    return 0;
}

static void (*glx_proc(const char *name))(void) {
    return glXGetProcAddressARB((const GLubyte *)name);
}

static void set_swap_interval(int interval) {
    if (has_glx_extension("GLX_EXT_swap_control")) {
        auto f = (PFNGLXSWAPINTERVALEXTPROC)glx_proc("glXSwapIntervalEXT");
        if (f) {
            f(x11.dpy, x11.glxwin, interval);
            return;
        }
    }
    if (has_glx_extension("GLX_MESA_swap_control")) {
        auto f = (PFNGLXSWAPINTERVALMESAPROC)glx_proc("glXSwapIntervalMESA");
        if (f) {
            f((unsigned int)interval);
            return;
        }
    }
    // The oldest one cannot turn the wait off.
    if (interval > 0 && has_glx_extension("GLX_SGI_swap_control")) {
        auto f = (PFNGLXSWAPINTERVALSGIPROC)glx_proc("glXSwapIntervalSGI");
        if (f) {
            f(interval);
        }
    }
}

// A mode's refresh rate in thousandths of a hertz; 0 when the server does
// not know it (Xvfb).
static unsigned int x11_mode_rate_mhz(const XRRModeInfo *m) {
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
    int event_base, error_base;
    if (!XRRQueryExtension(x11.dpy, &event_base, &error_base)) {
        return 0;
    }
    Window root = DefaultRootWindow(x11.dpy), child;
    XRRScreenResources *res = XRRGetScreenResourcesCurrent(x11.dpy, root);
    if (!res) {
        return 0;
    }
    int cx, cy;
    XTranslateCoordinates(x11.dpy, x11.win, root, x11.cur_width / 2, x11.cur_height / 2, &cx, &cy,
                          &child);
    unsigned int rate = 0;
    int shows_window = 0;
    for (int i = 0; i < res->ncrtc && !shows_window; i++) {
        XRRCrtcInfo *crtc = XRRGetCrtcInfo(x11.dpy, res, res->crtcs[i]);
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

static void pace_init(void) {
    set_swap_interval(PACE_ON);
    x11.pace_probe_start = get_time_msec();
}

// When the window can be seen again: its first frame starts a new run.
static void pace_resume(void) {
    unsigned int now = get_time_msec();
    timer_pace_start(&x11.pace, x11.pace.rate_mhz, now);
    x11.pace_probe_frames = 0;
    x11.pace_probe_start = now;
}

// Whether a run of PACE_PROBE_FRAMES frames that took elapsed ms says that
// the swaps wait for a display of the given rate: a run in less than three
// quarters of the display's time for it says they do not. Drivers that
// queue a few frames before they wait still take most of the time.
static int x11_swaps_wait(unsigned int elapsed, unsigned int rate_mhz) {
    return (unsigned long long)elapsed * rate_mhz >= PACE_PROBE_FRAMES * 750000ull;
}

// After each frame. Until swaps are found not to wait, every run of frames
// is timed to find out.
static void pace_frame(void) {
    if (!PACE_ON) {
        return;
    }
    unsigned int now = get_time_msec();
    if (x11.pace_sleeps) {
        unsigned int wait = timer_pace_wait(&x11.pace, now);
        if (wait) {
            sleep_msec(wait);
        }
        return;
    }
    if (++x11.pace_probe_frames < PACE_PROBE_FRAMES) {
        return;
    }
    timer_pace_start(&x11.pace, display_rate_mhz(), now);
    x11.pace_sleeps = !x11_swaps_wait(now - x11.pace_probe_start, x11.pace.rate_mhz);
    x11.pace_probe_frames = 0;
    x11.pace_probe_start = now;
}

static void handle_event(XEvent *ev) {
    vis_on_event(ev);
    switch (ev->type) {
    case KeyPress:
        on_key(&ev->xkey, 1);
        break;
    case KeyRelease:
        on_key(&ev->xkey, 0);
        break;
    case ButtonPress:
        on_button_press(&ev->xbutton);
        break;
    case ButtonRelease:
        on_button_release(&ev->xbutton);
        break;
    case MotionNotify:
        on_motion(&ev->xmotion);
        break;
    case ConfigureNotify:
        if (ev->xconfigure.window == x11.win) {
            on_size(ev->xconfigure.width, ev->xconfigure.height);
        }
        break;
    case MapNotify:
        if (ev->xmap.window == x11.win) {
            on_map();
        }
        break;
    case ClientMessage:
        if (ev->xclient.message_type == x11.wm_protocols_atom &&
            (Atom)ev->xclient.data.l[0] == x11.wm_delete_atom) {
            x11.done = 1;
        }
        break;
    case DestroyNotify:
        if (ev->xdestroywindow.window == x11.win) {
            x11.win_gone = 1;
            x11.done = 1;
        }
        break;
    case ReparentNotify:
        // A new frame knows nothing of what was asked of the old one.
        x11.shadow_asked = 0;
        break;
    default:
        if (x11.have_xfixes && ev->type == x11.xfixes_event_base + XFixesSelectionNotify) {
            on_compositor_change();
        }
        break;
    }
}

static void move_window_by_drag(void) {
    if (!x11.win_move_dx && !x11.win_move_dy) {
        return;
    }
    int x, y;
    Window child;
    XTranslateCoordinates(x11.dpy, x11.win, DefaultRootWindow(x11.dpy), 0, 0, &x, &y, &child);
    XMoveWindow(x11.dpy, x11.win, clamp16(x + x11.win_move_dx), clamp16(y + x11.win_move_dy));
    x11.win_move_dx = 0;
    x11.win_move_dy = 0;
}

// The context goes on with the new window where the driver lets it (Mesa
// does for configs that differ only in alpha); else a new one for the new
// config, which the scene sets up anew.
static void make_current_on_new_window(int composed) {
    if (glXMakeContextCurrent(x11.dpy, x11.glxwin, x11.glxwin, x11.ctx)) {
        XSync(x11.dpy, False);
        if (!x11.error_seen) {
            return;
        }
        x11.error_seen = 0;
    }
    GLXContext ctx = create_context(composed);
    if (!ctx || !glXMakeContextCurrent(x11.dpy, x11.glxwin, x11.glxwin, ctx)) {
        fprintf(stderr, "failed to create OpenGL context\n");
        fflush(stdout);
        _exit(1);
    }
    glXDestroyContext(x11.dpy, x11.ctx);
    x11.ctx = ctx;
    context_replaced();
    reshape(x11.cur_width, x11.cur_height);
}

// Only a new window has another visual: one of the wanted mode's takes the
// old one's place, size and outline, asked of the window manager as the
// user's. It is made while the window can be seen and no drag holds it, so
// that nothing but the place carries over; the loop waits for its map.
static void replace_window(void) {
    XSync(x11.dpy, False);
    check_x_error();
    if (x11.done) {
        return;
    }
    int composed = x11.want_composed;
    Window old_win = x11.win, root = DefaultRootWindow(x11.dpy), child;
    GLXWindow old_glxwin = x11.glxwin;
    Colormap old_cmap = x11.cmap;
    int old_kind = shape_kind();
    XTranslateCoordinates(x11.dpy, old_win, root, 0, 0, &x11.place_x, &x11.place_y, &child);
    x11.place_given = 1;

    Colormap cmap = XCreateColormap(x11.dpy, root, x11.visuals[composed]->visual, AllocNone);
    create_window(composed, cmap, x11.place_x, x11.place_y, x11.cur_width, x11.cur_height);
    if (x11.have_shape) {
        // The last frame's silhouette, until the next frame's.
        XShapeCombineShape(x11.dpy, x11.win, composed ? ShapeInput : ShapeBounding, 0, 0, old_win,
                           old_kind, ShapeSet);
    }
    make_current_on_new_window(composed);
    XMapWindow(x11.dpy, x11.win);
    destroy_window(old_win, old_glxwin, old_cmap);
    x11.mapped = x11.minimised = x11.covered = 0;
    x11.wm_moving = 0;
    x11.shrunk_height = 0;
    set_swap_interval(PACE_ON);
    set_mode(composed);
}

static void event_loop(void) {
    vis_init();
    pace_init();
    while (!x11.done) {
        while (!x11.done && XPending(x11.dpy)) {
            XEvent ev;
            XNextEvent(x11.dpy, &ev);
            handle_event(&ev);
        }
        check_x_error();
        if (x11.done) {
            break;
        }
        if (!window_visible()) {
            XEvent ev;
            XPeekEvent(x11.dpy, &ev); // sleeps until the server has news
            pace_resume();
            continue;
        }
        move_window_by_drag();
        if (x11.want_composed != x11.composed && !button1_down()) {
            replace_window();
            continue;
        }
        STATS(stats_mark(STATS_FRAME_BEGIN));
        display();
        STATS(stats_frame_end());
        pace_frame();
    }
}

int main(int argc, char **argv) {
    (void)argc;
    // The command line is read as the shared parser expects it: element 0 is
    // always "tarnwisp", whatever this file is called.
    x11.args = (char **)dynarr_alloc(0, sizeof(char *));
    if (!x11.args) {
        fprintf(stderr, "failed to allocate the argument vector\n");
        return 1;
    }
    const char *argv0 = "tarnwisp";
    x11.args = (char **)dynarr_push(x11.args, &argv0);
    for (int i = 1; argv[i]; i++) {
        x11.args = (char **)dynarr_push(x11.args, &argv[i]);
    }
    if (parse_args(dynarr_size(x11.args), x11.args) == -1) {
        return 1;
    }
    int wl_status = wl_shell_run();
    if (wl_status != WL_SHELL_FALLBACK) {
        return wl_status;
    }
    if (init_gl(win_width, win_height) == -1) {
        return 1;
    }
    if (init() == -1) {
        teardown();
        return 1;
    }
    event_loop();
    teardown();
    STATS(stats_report());
    return 0;
}
