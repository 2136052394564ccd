// The Linux shell: an undecorated X11 window with a GLX context, the event
// loop and drag, and the services the scene calls. The window's bounding
// shape (X Shape extension) follows the drawn silhouette.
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
#include <GL/glx.h>
#include "cmdline.h"
#include "dynarr.h"
#include "scene.h"
#include "shape.h"

#ifdef TARNWISP_FRAME_STATS
#include "x11_frame_stats.h" // the measurement build of bench/x11_fps.sh
#else
#define STATS(call)
#endif

static Display *dpy;
static Window win;
static Colormap cmap;
static GLXContext ctx;
static int done;
static int win_gone; // destroyed by someone else: nothing left to destroy
static int have_shape;
static Atom wm_protocols_atom, wm_delete_atom;

// The argument vector, kept for the life of the process: tex_fname points
// into it.
static char **args;

static int win_move_dx, win_move_dy;
static int prev_x, prev_y;
static int cur_width, cur_height; // size given to the last reshape

// The rectangle list last sent as the bounding shape, and a scratch list for
// the next one; both grow and are kept, so a frame allocates nothing here.
static XRectangle *sent_rects, *next_rects;
static int sent_count = -1; // -1: nothing remembered
static int sent_cap, next_cap;

// Win32 virtual-key codes for the keys that have one; -1 for the rest.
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
        return 112 + (int)(ks - XK_F1);
    }
    if (ks >= XK_KP_0 && ks <= XK_KP_9) {
        return 96 + (int)(ks - XK_KP_0);
    }
    static const struct {
        KeySym ks;
        int vk;
    } keys[] = {
        {XK_BackSpace, 8},     {XK_Tab, 9},      {XK_Return, 13},       {XK_KP_Enter, 13},
        {XK_Shift_L, 16},      {XK_Shift_R, 16}, {XK_Control_L, 17},    {XK_Control_R, 17},
        {XK_Alt_L, 18},        {XK_Alt_R, 18},   {XK_Pause, 19},        {XK_Caps_Lock, 20},
        {XK_Escape, 27},       {XK_space, 32},   {XK_Prior, 33},        {XK_Next, 34},
        {XK_End, 35},          {XK_Home, 36},    {XK_Left, 37},         {XK_Up, 38},
        {XK_Right, 39},        {XK_Down, 40},    {XK_Insert, 45},       {XK_Delete, 46},
        {XK_KP_Multiply, 106}, {XK_KP_Add, 107}, {XK_KP_Subtract, 109}, {XK_KP_Decimal, 110},
        {XK_KP_Divide, 111},
    };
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

static void shape_forget(void) {
    sent_count = -1;
}

// Makes the scratch list the remembered one when it differs from what was
// sent last; returns 1 then, 0 when it is the same list again.
static int shape_remember(int n) {
    if (n == sent_count && memcmp(next_rects, sent_rects, (size_t)n * sizeof *next_rects) == 0) {
        return 0;
    }
    XRectangle *tmp = sent_rects;
    int tmp_cap = sent_cap;
    sent_rects = next_rects;
    sent_cap = next_cap;
    next_rects = tmp;
    next_cap = tmp_cap;
    sent_count = n;
    return 1;
}

static int grow_next_rects(int n) {
    if (n <= next_cap) {
        return 0;
    }
    int cap = next_cap ? next_cap : 256;
    while (cap < n) {
        cap *= 2;
    }
    void *p = realloc(next_rects, (size_t)cap * sizeof *next_rects);
    if (!p) {
        fprintf(stderr, "failed to allocate the window shape\n");
        return -1;
    }
    next_rects = (XRectangle *)p;
    next_cap = cap;
    return 0;
}

// The first X error waits in here for the loop to judge it: errors can only
// be examined safely outside Xlib's handler.
static XErrorEvent first_error;
static int error_seen;

static int on_x_error(Display *, XErrorEvent *e) {
    if (!error_seen && !win_gone) {
        first_error = *e;
        error_seen = 1;
    }
    return 0;
}

// Errors that follow the destruction of our window by someone else are the
// expected tail of it: the loop ends as for a close request. Any other error
// ends the program with one line.
static void check_x_error(void) {
    if (!error_seen) {
        return;
    }
    XSync(dpy, False);
    XEvent ev;
    if (win_gone || XCheckTypedWindowEvent(dpy, win, DestroyNotify, &ev)) {
        win_gone = 1;
        done = 1;
        // The rest of the frame must not reach the driver with the drawable
        // gone: without a current context its calls do nothing.
        glXMakeCurrent(dpy, None, NULL);
        return;
    }
    char text[128];
    XGetErrorText(dpy, first_error.error_code, text, sizeof text);
    fprintf(stderr, "X error: %s (request %d.%d)\n", text, first_error.request_code,
            first_error.minor_code);
    fflush(stdout);
    _exit(1);
}

// A window destroyed from outside shows first as errors while the driver
// asks the server about the drawable during the swap; they are judged at
// once, before the scene reads the frame back.
//
// After a swap, Mesa's software driver takes the drawable's size anew at
// the next read of the framebuffer. When the window has just been resized,
// a large read that does this (the scene's stencil read-back) can run past
// the new buffers and crash; a one-pixel read takes that step first.
void swap_buffers(void) {
    STATS(stats_mark(STATS_SWAP_BEGIN));
    glXSwapBuffers(dpy, win);
    check_x_error();
    unsigned char pixel[4];
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    STATS(stats_mark(STATS_SWAP_END));
}

void quit(void) {
    done = 1;
}

void window_shape(unsigned char *pixels, int xsz, int ysz) {
    if (!have_shape || win_gone) {
        return;
    }
    if (!pixels) {
        XShapeCombineMask(dpy, win, ShapeBounding, 0, 0, None, ShapeSet);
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
        n = x11_convert_rects(rects, n, next_rects);
    } else {
        n = 0;
    }
    dynarr_free(rects);
    STATS(stats_mark(STATS_SCAN_END));
    // An empty mask leaves the shape as it was, as does an unchanged one.
    if (n > 0 && shape_remember(n)) {
        XShapeCombineRectangles(dpy, win, ShapeBounding, 0, 0, sent_rects, n, ShapeSet, YXBanded);
    }
    STATS(stats_shape_sent(dpy));
}

static int on_x_io_error(Display *) {
    fprintf(stderr, "lost connection to the display\n");
    fflush(stdout);
    _exit(1);
}

static XVisualInfo *choose_visual(void) {
    // Ask for 24 depth and 8 stencil bits, then settle for less.
    static const int depth_stencil[][2] = {{24, 8}, {16, 8}, {1, 8}, {24, 1}, {1, 1}, {1, 0}};
    for (const int *ds : depth_stencil) {
        // clang-format off
        int attr[] = {GLX_RGBA, GLX_DOUBLEBUFFER,
                      GLX_RED_SIZE, 1, GLX_GREEN_SIZE, 1, GLX_BLUE_SIZE, 1,
                      GLX_DEPTH_SIZE, ds[0], GLX_STENCIL_SIZE, ds[1], None};
        // clang-format on
        XVisualInfo *vi = glXChooseVisual(dpy, DefaultScreen(dpy), attr);
        if (vi) {
            return vi;
        }
    }
    return NULL;
}

static void print_visual(XVisualInfo *vi) {
    int r, g, b, depth, stencil;
    glXGetConfig(dpy, vi, GLX_RED_SIZE, &r);
    glXGetConfig(dpy, vi, GLX_GREEN_SIZE, &g);
    glXGetConfig(dpy, vi, GLX_BLUE_SIZE, &b);
    glXGetConfig(dpy, vi, GLX_DEPTH_SIZE, &depth);
    glXGetConfig(dpy, vi, GLX_STENCIL_SIZE, &stencil);
    printf("got pixel format: %d bpp (r%d g%d b%d), %d zbuffer, %d stencil\n", r + g + b, r, g, b,
           depth, stencil);
    fflush(stdout);
}

static void set_window_properties(int xsz, int ysz) {
    XClassHint klass;
    klass.res_name = (char *)"tarnwisp";
    klass.res_class = (char *)"tarnwisp";
    XSetClassHint(dpy, win, &klass);
    XStoreName(dpy, win, "tarnwisp");
    XChangeProperty(dpy, win, XInternAtom(dpy, "_NET_WM_NAME", False),
                    XInternAtom(dpy, "UTF8_STRING", False), 8, PropModeReplace,
                    (const unsigned char *)"tarnwisp", 8);

    XWMHints wmh;
    memset(&wmh, 0, sizeof wmh);
    wmh.flags = InputHint | StateHint;
    wmh.input = True;
    wmh.initial_state = NormalState;
    XSetWMHints(dpy, win, &wmh);

    XSizeHints sh;
    memset(&sh, 0, sizeof sh);
    sh.flags = USSize;
    sh.width = xsz;
    sh.height = ysz;
    if (win_x >= 0) {
        sh.flags |= USPosition;
        sh.x = clamp16(win_x);
        sh.y = clamp16(win_y);
    }
    XSetWMNormalHints(dpy, win, &sh);

    // Motif hints: flags = decorations given, decorations = none.
    long motif[5] = {2, 0, 0, 0, 0};
    Atom motif_atom = XInternAtom(dpy, "_MOTIF_WM_HINTS", False);
    XChangeProperty(dpy, win, motif_atom, motif_atom, 32, PropModeReplace,
                    (const unsigned char *)motif, 5);

    wm_protocols_atom = XInternAtom(dpy, "WM_PROTOCOLS", False);
    wm_delete_atom = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(dpy, win, &wm_delete_atom, 1);
}

static Bool is_map_notify(Display *, XEvent *ev, XPointer arg) {
    return ev->type == MapNotify && ev->xmap.window == *(Window *)arg;
}

// X window sizes are 16-bit and at least 1.
static int window_extent(int v) {
    return v < 1 ? 1 : (v > 65535 ? 65535 : v);
}

static void close_display(void) {
    if (win && !win_gone) {
        XDestroyWindow(dpy, win);
    }
    if (cmap) {
        XFreeColormap(dpy, cmap);
    }
    XCloseDisplay(dpy);
}

static int init_gl(int xsz, int ysz) {
    dpy = XOpenDisplay(NULL);
    if (!dpy) {
        fprintf(stderr, "failed to open display\n");
        return -1;
    }
    XSetErrorHandler(on_x_error);
    XSetIOErrorHandler(on_x_io_error);

    int shape_event_base, shape_error_base;
    have_shape = XShapeQueryExtension(dpy, &shape_event_base, &shape_error_base);
    if (!have_shape) {
        fprintf(stderr, "the display has no shape extension: the window stays rectangular\n");
    }

    XVisualInfo *vi = choose_visual();
    if (!vi) {
        fprintf(stderr, "failed to find suitable pixel format\n");
        XCloseDisplay(dpy);
        return -1;
    }
    print_visual(vi);

    xsz = window_extent(xsz);
    ysz = window_extent(ysz);
    Window root = RootWindow(dpy, vi->screen);
    cmap = XCreateColormap(dpy, root, vi->visual, AllocNone);
    XSetWindowAttributes swa;
    memset(&swa, 0, sizeof swa);
    swa.colormap = cmap;
    swa.background_pixmap = None;
    swa.border_pixel = 0;
    swa.event_mask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                     ButtonMotionMask | StructureNotifyMask;
    int x = win_x >= 0 ? clamp16(win_x) : 0;
    int y = win_x >= 0 ? clamp16(win_y) : 0;
    win = XCreateWindow(dpy, root, x, y, (unsigned)xsz, (unsigned)ysz, 0, vi->depth, InputOutput,
                        vi->visual, CWColormap | CWBackPixmap | CWBorderPixel | CWEventMask, &swa);
    set_window_properties(xsz, ysz);

    ctx = glXCreateContext(dpy, vi, NULL, True);
    XFree(vi);
    if (!ctx) {
        fprintf(stderr, "failed to create OpenGL context\n");
        close_display();
        return -1;
    }
    glXMakeCurrent(dpy, win, ctx);

    // A held key then repeats key-downs without releases in between, as on
    // Windows. Where the server cannot, the extra releases do nothing.
    XkbSetDetectableAutoRepeat(dpy, True, NULL);

    // A window the server refused would never be mapped.
    XSync(dpy, False);
    check_x_error();
    XMapWindow(dpy, win);
    XEvent ev;
    XIfEvent(dpy, &ev, is_map_notify, (XPointer)&win);

    // The window manager may have chosen another size than the one asked.
    XWindowAttributes wa;
    XGetWindowAttributes(dpy, win, &wa);
    cur_width = wa.width;
    cur_height = wa.height;
    reshape(cur_width, cur_height);
    return 0;
}

static void teardown(void) {
    cleanup();
    glXMakeCurrent(dpy, None, NULL);
    glXDestroyContext(dpy, ctx);
    close_display();
}

static void on_key(XKeyEvent *key, int pressed) {
    int vk = x11_key_code(XLookupKeysym(key, 0));
    if (vk >= 0) {
        keyboard(vk, pressed);
    }
}

static void on_button_press(XButtonEvent *b) {
    if (b->button != Button1) {
        return;
    }
    prev_x = b->x_root;
    prev_y = b->y_root;
    XGrabPointer(dpy, win, False, ButtonMotionMask | ButtonReleaseMask, GrabModeAsync,
                 GrabModeAsync, None, None, b->time);
}

static void on_motion(XMotionEvent *m) {
    if (!(m->state & Button1Mask)) {
        return;
    }
    win_move_dx += m->x_root - prev_x;
    win_move_dy += m->y_root - prev_y;
    prev_x = m->x_root;
    prev_y = m->y_root;
}

static void on_configure(XConfigureEvent *c) {
    if (c->width != cur_width || c->height != cur_height) {
        cur_width = c->width;
        cur_height = c->height;
        reshape(cur_width, cur_height);
    }
}

static void handle_event(XEvent *ev) {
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
        if (ev->xbutton.button == Button1) {
            XUngrabPointer(dpy, ev->xbutton.time);
        }
        break;
    case MotionNotify:
        on_motion(&ev->xmotion);
        break;
    case ConfigureNotify:
        if (ev->xconfigure.window == win) {
            on_configure(&ev->xconfigure);
        }
        break;
    case ClientMessage:
        if (ev->xclient.message_type == wm_protocols_atom &&
            (Atom)ev->xclient.data.l[0] == wm_delete_atom) {
            done = 1;
        }
        break;
    case DestroyNotify:
        if (ev->xdestroywindow.window == win) {
            win_gone = 1;
            done = 1;
        }
        break;
    }
}

static void move_window_by_drag(void) {
    if (!win_move_dx && !win_move_dy) {
        return;
    }
    int x, y;
    Window child;
    XTranslateCoordinates(dpy, win, DefaultRootWindow(dpy), 0, 0, &x, &y, &child);
    XMoveWindow(dpy, win, clamp16(x + win_move_dx), clamp16(y + win_move_dy));
    win_move_dx = 0;
    win_move_dy = 0;
}

static void event_loop(void) {
    while (!done) {
        while (!done && XPending(dpy)) {
            XEvent ev;
            XNextEvent(dpy, &ev);
            handle_event(&ev);
        }
        check_x_error();
        if (done) {
            break;
        }
        move_window_by_drag();
        STATS(stats_mark(STATS_FRAME_BEGIN));
        display();
        STATS(stats_frame_end());
    }
}

int main(int argc, char **argv) {
    (void)argc;
    // The command line is read as the shared parser expects it: element 0 is
    // always "tarnwisp", whatever this file is called.
    args = (char **)dynarr_alloc(0, sizeof(char *));
    if (!args) {
        fprintf(stderr, "failed to allocate the argument vector\n");
        return 1;
    }
    const char *argv0 = "tarnwisp";
    args = (char **)dynarr_push(args, &argv0);
    for (int i = 1; argv[i]; i++) {
        args = (char **)dynarr_push(args, &argv[i]);
    }
    if (parse_args(dynarr_size(args), args) == -1) {
        return 1;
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
