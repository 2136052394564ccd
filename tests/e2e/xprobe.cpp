// Small Xlib helper for the end-to-end tests: reads a window's bounding
// shape and geometry from the server, sends the close request a window
// manager would send, and sets up the server (root colour, auto-repeat).
//
//   xprobe shape WIN             "shaped S rects N bbox X Y W H area A sum C"
//   xprobe ishape WIN            the same for the input shape ("shaped" is
//                                whether it differs from the whole window)
//   xprobe rects WIN             one "x y w h" line per bounding rectangle
//   xprobe geom WIN              "X Y W H": the window on the root
//   xprobe close WIN             WM_PROTOCOLS / WM_DELETE_WINDOW client message
//   xprobe count-shapes WIN SEC  shape changes the server reports in SEC seconds
//   xprobe count-frames WIN SEC [cover]
//       "frames F shapes S": F times the window's contents were drawn on
//       (damage, each counted once until taken away again, so one swap
//       counts once; a window manager that follows the shape adds its own)
//       and S shape changes in SEC seconds; with "cover", first covers the
//       window with another for the count, and shapes are all that can
//       show a frame drawn under it
//   xprobe hold-maps SEC         plays a window manager that is still
//                                starting: takes the screen's map requests,
//                                prints "holding", and maps the windows
//                                only after SEC seconds (never if SEC < 0)
//   xprobe loose-wm              plays a window manager that moves windows
//                                on _NET_WM_MOVERESIZE by following the
//                                pointer without grabbing it; until killed
//   xprobe resize-storm WIN N MS resizes the window N times at random, from
//                                1x1 to 8000x50 and 100x4000, MS ms apart
//   xprobe gl-viewport           "W H": the GL's largest viewport
//                                (GL_MAX_VIEWPORT_DIMS) on this display
//   xprobe cm                    status 0 when a compositing manager runs
//   xprobe resources WIN         "windows W colormaps C": what the client
//                                that made WIN holds on the server
//   xprobe catch X Y W H RRGGBB  an unmanaged window of that colour at the
//                                bottom of the stack that prints "press X Y"
//                                (root coordinates) for every button press
//   xprobe allow-user NAME       lets the local user NAME connect too
//   xprobe autorepeat on|off
//   xprobe rootbg RRGGBB         solid root background
//   xprobe shot WIN FILE.ppm RRGGBB
//       takes a screenshot of the root (saved as a binary PPM) and compares
//       it with the window's shape: "inside N fg F outside M bg B", F of the
//       N pixels inside the shape differ from the root colour RRGGBB, B of
//       the M pixels of the window's rectangle outside the shape show it;
//       then "mean R G B", the mean colour of the pixels inside the shape
//   xprobe look X Y W H RRGGBB [FILE.ppm]
//       reads that rectangle of the root, where a window drawn with a grey
//       reflection map sits on a desktop of the one colour RRGGBB, and
//       counts "ball K clear C blend B far F changed N" (look.h)
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/XRes.h>
#include <GL/glx.h>
#include "look.h"

static Display *dpy;

static int die(const char *msg) {
    fprintf(stderr, "xprobe: %s\n", msg);
    return 2;
}

// One line instead of Xlib's report, for example when the window is gone.
static int on_error(Display *d, XErrorEvent *e) {
    char text[128];
    XGetErrorText(d, e->error_code, text, sizeof text);
    fprintf(stderr, "xprobe: %s\n", text);
    exit(2);
}

static Window parse_window(const char *s) {
    return (Window)strtoul(s, NULL, 0);
}

static XRectangle *shape_rects(Window w, int kind, int *n) {
    int ordering;
    XRectangle *r = XShapeGetRectangles(dpy, w, kind, n, &ordering);
    if (!r) {
        *n = 0;
    }
    return r;
}

static XRectangle *bounding_rects(Window w, int *n) {
    return shape_rects(w, ShapeBounding, n);
}

static int cmd_shape(Window w, int kind) {
    Bool shaped, clip_shaped;
    int bx, by, cx, cy;
    unsigned bw, bh, cw, ch;
    XShapeQueryExtents(dpy, w, &shaped, &bx, &by, &bw, &bh, &clip_shaped, &cx, &cy, &cw, &ch);
    int n;
    XRectangle *r = shape_rects(w, kind, &n);
    long area = 0;
    unsigned long sum = 0;
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -(1 << 30), y1 = -(1 << 30);
    for (int i = 0; i < n; i++) {
        area += (long)r[i].width * r[i].height;
        sum = sum * 31 + (unsigned)(r[i].x * 7 + r[i].y * 13 + r[i].width * 17 + r[i].height);
        x0 = r[i].x < x0 ? r[i].x : x0;
        y0 = r[i].y < y0 ? r[i].y : y0;
        x1 = r[i].x + r[i].width > x1 ? r[i].x + r[i].width : x1;
        y1 = r[i].y + r[i].height > y1 ? r[i].y + r[i].height : y1;
    }
    if (kind == ShapeInput) {
        // The server reports no extents for the input shape: an input shape
        // is set when its rectangles are anything but the whole window.
        XWindowAttributes wa;
        XGetWindowAttributes(dpy, w, &wa);
        shaped = !(n == 1 && r[0].x == 0 && r[0].y == 0 && r[0].width == wa.width &&
                   r[0].height == wa.height);
        bx = n ? x0 : 0;
        by = n ? y0 : 0;
        bw = n ? (unsigned)(x1 - x0) : 0;
        bh = n ? (unsigned)(y1 - y0) : 0;
    }
    printf("shaped %d rects %d bbox %d %d %u %u area %ld sum %lu\n", shaped ? 1 : 0, n, bx, by, bw,
           bh, area, sum);
    XFree(r);
    return 0;
}

static int cmd_rects(Window w) {
    int n;
    XRectangle *r = bounding_rects(w, &n);
    for (int i = 0; i < n; i++) {
        printf("%d %d %u %u\n", r[i].x, r[i].y, r[i].width, r[i].height);
    }
    XFree(r);
    return 0;
}

static int cmd_geom(Window w) {
    XWindowAttributes wa;
    if (!XGetWindowAttributes(dpy, w, &wa)) {
        return die("no such window");
    }
    int x, y;
    Window child;
    XTranslateCoordinates(dpy, w, wa.root, 0, 0, &x, &y, &child);
    printf("%d %d %d %d\n", x, y, wa.width, wa.height);
    return 0;
}

static int cmd_close(Window w) {
    XEvent ev;
    memset(&ev, 0, sizeof ev);
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = (long)XInternAtom(dpy, "WM_DELETE_WINDOW", False);
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, w, False, NoEventMask, &ev);
    XSync(dpy, False);
    return 0;
}

static double now_sec(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

// A window manager of moves only, as some Wayland compositors' X window
// managers behave: it lists _NET_WM_MOVERESIZE and follows the pointer for
// a move asked for, without grabbing it, so that motion and the release
// still reach the client. Runs until killed.
static int cmd_loose_wm(void) {
    Window root = DefaultRootWindow(dpy);
    Atom moveresize = XInternAtom(dpy, "_NET_WM_MOVERESIZE", False);
    XChangeProperty(dpy, root, XInternAtom(dpy, "_NET_SUPPORTED", False), XA_ATOM, 32,
                    PropModeReplace, (const unsigned char *)&moveresize, 1);
    XSelectInput(dpy, root, SubstructureNotifyMask);
    XSync(dpy, False);
    Window moving = None;
    int last_x = 0, last_y = 0;
    for (;;) {
        while (XPending(dpy)) {
            XEvent ev;
            XNextEvent(dpy, &ev);
            if (ev.type == ClientMessage && ev.xclient.message_type == moveresize) {
                moving = ev.xclient.data.l[2] == 8 ? ev.xclient.window : None; // 8: move
                last_x = (int)ev.xclient.data.l[0];
                last_y = (int)ev.xclient.data.l[1];
            }
        }
        if (moving) {
            // Step by step by the pointer's travel, from wherever the
            // window is now.
            Window r, c;
            int x, y, wx, wy, win_x, win_y;
            unsigned int mask = 0;
            XQueryPointer(dpy, root, &r, &c, &x, &y, &wx, &wy, &mask);
            XTranslateCoordinates(dpy, moving, root, 0, 0, &win_x, &win_y, &c);
            XMoveWindow(dpy, moving, win_x + x - last_x, win_y + y - last_y);
            last_x = x;
            last_y = y;
            if (!(mask & Button1Mask)) {
                moving = None;
            }
            XSync(dpy, False);
        }
        usleep(5000);
    }
}

// Resizes the window n times to random sizes from 1x1 to 8000x50 and
// 100x4000, as a client that resizes other windows might, a few
// milliseconds apart.
static int cmd_resize_storm(Window w, int n, int pause_ms) {
    unsigned int seed = 12345;
    for (int i = 0; i < n; i++) {
        seed = seed * 1103515245u + 12345u;
        unsigned int r = seed >> 8;
        unsigned int width = 1 + r % 8000, height = 1 + (r / 8000) % 4000;
        // Very wide windows are short, very tall ones narrow.
        if (width > 100 && height > 50) {
            if (r & 1) {
                height = 1 + height % 50;
            } else {
                width = 1 + width % 100;
            }
        }
        XResizeWindow(dpy, w, width, height);
        XFlush(dpy);
        struct timespec pause = {0, pause_ms * 1000000L};
        nanosleep(&pause, NULL);
    }
    return 0;
}

static int cmd_hold_maps(double seconds) {
    Window root = DefaultRootWindow(dpy);
    XSelectInput(dpy, root, SubstructureRedirectMask);
    XSync(dpy, False); // fails here when a window manager runs already
    printf("holding\n");
    fflush(stdout);
    Window held[64];
    int n = 0;
    double end = now_sec() + seconds;
    while (seconds < 0 || now_sec() < end) {
        while (XPending(dpy)) {
            XEvent ev;
            XNextEvent(dpy, &ev);
            if (ev.type == MapRequest && n < 64) {
                held[n++] = ev.xmaprequest.window;
            } else if (ev.type == ConfigureRequest) {
                XConfigureRequestEvent *c = &ev.xconfigurerequest;
                XWindowChanges wc = {c->x,     c->y,     c->width, c->height, c->border_width,
                                     c->above, c->detail};
                XConfigureWindow(dpy, c->window, (unsigned)c->value_mask, &wc);
            }
        }
        struct timespec pause = {0, 10000000};
        nanosleep(&pause, NULL);
    }
    for (int i = 0; i < n; i++) {
        XMapWindow(dpy, held[i]);
    }
    XSync(dpy, False);
    return 0;
}

static int cmd_gl_viewport(void) {
    int attr[] = {GLX_RGBA, None};
    XVisualInfo *vi = glXChooseVisual(dpy, DefaultScreen(dpy), attr);
    if (!vi) {
        return die("no GLX visual");
    }
    Window root = RootWindow(dpy, vi->screen);
    XSetWindowAttributes swa;
    memset(&swa, 0, sizeof swa);
    swa.colormap = XCreateColormap(dpy, root, vi->visual, AllocNone);
    Window w = XCreateWindow(dpy, root, 0, 0, 1, 1, 0, vi->depth, InputOutput, vi->visual,
                             CWColormap | CWBorderPixel, &swa);
    GLXContext ctx = glXCreateContext(dpy, vi, NULL, True);
    XFree(vi);
    if (!ctx || !glXMakeCurrent(dpy, w, ctx)) {
        return die("no GL context");
    }
    GLint dims[2] = {0, 0};
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, dims);
    printf("%d %d\n", (int)dims[0], (int)dims[1]);
    glXMakeCurrent(dpy, None, NULL);
    glXDestroyContext(dpy, ctx);
    XDestroyWindow(dpy, w);
    return 0;
}

static int cmd_count_shapes(Window w, double seconds) {
    int event_base, error_base;
    if (!XShapeQueryExtension(dpy, &event_base, &error_base)) {
        return die("no shape extension");
    }
    XShapeSelectInput(dpy, w, ShapeNotifyMask);
    XSync(dpy, False);
    long count = 0;
    double end = now_sec() + seconds;
    while (now_sec() < end) {
        while (XPending(dpy)) {
            XEvent ev;
            XNextEvent(dpy, &ev);
            if (ev.type == event_base + ShapeNotify &&
                ((XShapeEvent *)&ev)->kind == ShapeBounding) {
                count++;
            }
        }
        struct timespec pause = {0, 1000000};
        nanosleep(&pause, NULL);
    }
    printf("%ld\n", count);
    return 0;
}

static int cmd_cm(void) {
    char name[32];
    snprintf(name, sizeof name, "_NET_WM_CM_S%d", DefaultScreen(dpy));
    return XGetSelectionOwner(dpy, XInternAtom(dpy, name, False)) != None ? 0 : 1;
}

// A window that shows, as Xwayland gives only those a surface to click.
static int cmd_catch(int x, int y, int w, int h, const char *hex) {
    XSetWindowAttributes swa;
    swa.override_redirect = True;
    swa.event_mask = ButtonPressMask;
    swa.background_pixel = strtoul(hex, NULL, 16);
    Window root = DefaultRootWindow(dpy);
    Window c =
        XCreateWindow(dpy, root, x, y, (unsigned)w, (unsigned)h, 0, CopyFromParent, InputOutput,
                      CopyFromParent, CWOverrideRedirect | CWEventMask | CWBackPixel, &swa);
    XMapWindow(dpy, c);
    XLowerWindow(dpy, c);
    XSync(dpy, False);
    printf("ready\n");
    fflush(stdout);
    for (;;) {
        XEvent ev;
        XNextEvent(dpy, &ev);
        if (ev.type == ButtonPress) {
            printf("press %d %d\n", ev.xbutton.x_root, ev.xbutton.y_root);
            fflush(stdout);
        }
    }
}

static int cmd_allow_user(const char *name) {
    char addr[64];
    int len = snprintf(addr, sizeof addr, "localuser%c%s", 0, name);
    XHostAddress host;
    host.family = FamilyServerInterpreted;
    XServerInterpretedAddress si;
    si.type = addr;
    si.typelength = 9;
    si.value = addr + 10;
    si.valuelength = len - 10;
    host.address = (char *)&si;
    host.length = (int)sizeof si;
    XAddHost(dpy, &host);
    XSync(dpy, False);
    return 0;
}

// Maps an unmanaged window over w, and waits for the server to have shown it.
static Window cover_window(Window w) {
    XWindowAttributes wa;
    XGetWindowAttributes(dpy, w, &wa);
    int x, y;
    Window child;
    XTranslateCoordinates(dpy, w, wa.root, 0, 0, &x, &y, &child);
    XSetWindowAttributes swa;
    swa.override_redirect = True;
    swa.background_pixel = BlackPixel(dpy, DefaultScreen(dpy));
    Window c = XCreateWindow(dpy, wa.root, x - 10, y - 10, (unsigned)wa.width + 20,
                             (unsigned)wa.height + 20, 0, CopyFromParent, InputOutput,
                             CopyFromParent, CWOverrideRedirect | CWBackPixel, &swa);
    XMapRaised(dpy, c);
    XSync(dpy, False);
    return c;
}

static int cmd_count_frames(Window w, double seconds, int cover) {
    int shape_event, damage_event, error_base;
    if (!XShapeQueryExtension(dpy, &shape_event, &error_base)) {
        return die("no shape extension");
    }
    if (!XDamageQueryExtension(dpy, &damage_event, &error_base)) {
        return die("no damage extension");
    }
    Window c = None;
    if (cover) {
        c = cover_window(w);
        // Let frames the program had under way when it was covered land.
        struct timespec settle = {0, 500000000};
        nanosleep(&settle, NULL);
    }
    XShapeSelectInput(dpy, w, ShapeNotifyMask);
    Damage damage = XDamageCreate(dpy, w, XDamageReportNonEmpty);
    // A new damage object starts with what shows of the window as damaged.
    XDamageSubtract(dpy, damage, None, None);
    XSync(dpy, True);
    long frames = 0, shapes = 0;
    double end = now_sec() + seconds;
    while (now_sec() < end) {
        while (XPending(dpy)) {
            XEvent ev;
            XNextEvent(dpy, &ev);
            if (ev.type == damage_event + XDamageNotify) {
                frames++;
                XDamageSubtract(dpy, damage, None, None);
            } else if (ev.type == shape_event + ShapeNotify &&
                       ((XShapeEvent *)&ev)->kind == ShapeBounding) {
                shapes++;
            }
        }
        struct timespec pause = {0, 1000000};
        nanosleep(&pause, NULL);
    }
    XDamageDestroy(dpy, damage);
    if (c != None) {
        XDestroyWindow(dpy, c);
    }
    XSync(dpy, False);
    printf("frames %ld shapes %ld\n", frames, shapes);
    return 0;
}

static int cmd_autorepeat(const char *mode) {
    if (strcmp(mode, "on") == 0) {
        XAutoRepeatOn(dpy);
    } else {
        XAutoRepeatOff(dpy);
    }
    XSync(dpy, False);
    return 0;
}

static int cmd_rootbg(const char *hex) {
    unsigned long rgb = strtoul(hex, NULL, 16);
    Window root = DefaultRootWindow(dpy);
    // A TrueColor default visual takes the colour as its pixel value.
    XSetWindowBackground(dpy, root, rgb);
    XClearWindow(dpy, root);
    XSync(dpy, False);
    return 0;
}

static int write_ppm(XImage *img, int w, int h, const char *path) {
    FILE *f = fopen(path, "wb");
    if (!f) {
        return 0;
    }
    fprintf(f, "P6\n%d %d\n255\n", w, h);
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            unsigned long c = XGetPixel(img, x, y);
            unsigned char px[3] = {(unsigned char)(c >> 16), (unsigned char)(c >> 8),
                                   (unsigned char)c};
            fwrite(px, 1, 3, f);
        }
    }
    return fclose(f) == 0;
}

// Reads the root's pixels and the window's shape in one grab of the server,
// so that both show the same moment; writes the pixels as a binary PPM.
static int cmd_shot(Window w, const char *path, const char *hex) {
    unsigned long rgb = strtoul(hex, NULL, 16);
    XWindowAttributes ra, wa;
    Window root = DefaultRootWindow(dpy), child;
    XGetWindowAttributes(dpy, root, &ra);
    XGrabServer(dpy);
    XGetWindowAttributes(dpy, w, &wa);
    int wx, wy;
    XTranslateCoordinates(dpy, w, root, 0, 0, &wx, &wy, &child);
    XImage *img =
        XGetImage(dpy, root, 0, 0, (unsigned)ra.width, (unsigned)ra.height, AllPlanes, ZPixmap);
    int n;
    XRectangle *r = bounding_rects(w, &n);
    XUngrabServer(dpy);
    XSync(dpy, False);
    if (!img) {
        return die("cannot read the root window");
    }
    int sw = ra.width, sh = ra.height, ww = wa.width, wh = wa.height;

    // Mark the window's pixels that lie inside its bounding shape.
    unsigned char *in = (unsigned char *)calloc((size_t)ww * (size_t)wh, 1);
    for (int i = 0; i < n; i++) {
        for (int y = r[i].y; y < r[i].y + r[i].height && y < wh; y++) {
            for (int x = r[i].x; x < r[i].x + r[i].width && x < ww; x++) {
                if (x >= 0 && y >= 0) {
                    in[(size_t)y * ww + x] = 1;
                }
            }
        }
    }
    XFree(r);

    long inside = 0, fg = 0, outside = 0, bg = 0;
    double sum[3] = {0, 0, 0};
    for (int y = 0; y < wh; y++) {
        for (int x = 0; x < ww; x++) {
            int sx = wx + x, sy = wy + y;
            if (sx < 0 || sy < 0 || sx >= sw || sy >= sh) {
                continue;
            }
            unsigned long c = XGetPixel(img, sx, sy) & 0xffffff;
            if (in[(size_t)y * ww + x]) {
                inside++;
                fg += c != rgb;
                sum[0] += (double)(c >> 16 & 0xff);
                sum[1] += (double)(c >> 8 & 0xff);
                sum[2] += (double)(c & 0xff);
            } else {
                outside++;
                bg += c == rgb;
            }
        }
    }
    free(in);

    int written = write_ppm(img, sw, sh, path);
    XDestroyImage(img);
    printf("inside %ld fg %ld outside %ld bg %ld\n", inside, fg, outside, bg);
    long d = inside ? inside : 1;
    printf("mean %.0f %.0f %.0f\n", sum[0] / d, sum[1] / d, sum[2] / d);
    return written ? 0 : die("cannot write the PPM file");
}

static int cmd_look(int x, int y, int w, int h, const char *hex, const char *path) {
    unsigned long desk = strtoul(hex, NULL, 16);
    XWindowAttributes ra;
    Window root = DefaultRootWindow(dpy);
    XGetWindowAttributes(dpy, root, &ra);
    int x1 = x + w < ra.width ? x + w : ra.width, y1 = y + h < ra.height ? y + h : ra.height;
    x = x < 0 ? 0 : x;
    y = y < 0 ? 0 : y;
    w = x1 - x;
    h = y1 - y;
    if (w <= 0 || h <= 0) {
        return die("the rectangle is off the screen");
    }
    XImage *img = XGetImage(dpy, root, x, y, (unsigned)w, (unsigned)h, AllPlanes, ZPixmap);
    if (!img) {
        return die("cannot read the root window");
    }
    unsigned long *px = (unsigned long *)malloc((size_t)w * (size_t)h * sizeof *px);
    for (int j = 0; j < h; j++) {
        for (int i = 0; i < w; i++) {
            px[(size_t)j * w + i] = XGetPixel(img, i, j) & 0xffffff;
        }
    }
    struct look_counts c = look_count(px, w, h, desk);
    free(px);
    if (path) {
        write_ppm(img, w, h, path);
    }
    XDestroyImage(img);
    printf("ball %ld clear %ld blend %ld far %ld changed %ld\n", c.ball, c.clear, c.blend, c.far,
           c.changed);
    return 0;
}

static int cmd_resources(Window win) {
    int n_clients = 0;
    XResClient *clients = NULL;
    if (!XResQueryClients(dpy, &n_clients, &clients)) {
        return die("no X-Resource extension");
    }
    XID base = 0;
    for (int i = 0; i < n_clients; i++) {
        if ((win & ~clients[i].resource_mask) == clients[i].resource_base) {
            base = clients[i].resource_base;
        }
    }
    XFree(clients);
    int n_types = 0;
    XResType *types = NULL;
    if (!base || !XResQueryClientResources(dpy, base, &n_types, &types)) {
        return die("no client holds that window");
    }
    unsigned int windows = 0, colormaps = 0;
    for (int i = 0; i < n_types; i++) {
        char *name = XGetAtomName(dpy, types[i].resource_type);
        if (name && strcmp(name, "WINDOW") == 0) {
            windows = types[i].count;
        } else if (name && strcmp(name, "COLORMAP") == 0) {
            colormaps = types[i].count;
        }
        XFree(name);
    }
    XFree(types);
    printf("windows %u colormaps %u\n", windows, colormaps);
    return 0;
}

int main(int argc, char **argv) {
    if (argc < 2) {
        return die("usage: xprobe COMMAND [ARGS]");
    }
    dpy = XOpenDisplay(NULL);
    if (!dpy) {
        return die("cannot open display");
    }
    XSetErrorHandler(on_error);
    const char *cmd = argv[1];
    int rc;
    if (strcmp(cmd, "shape") == 0 && argc == 3) {
        rc = cmd_shape(parse_window(argv[2]), ShapeBounding);
    } else if (strcmp(cmd, "ishape") == 0 && argc == 3) {
        rc = cmd_shape(parse_window(argv[2]), ShapeInput);
    } else if (strcmp(cmd, "rects") == 0 && argc == 3) {
        rc = cmd_rects(parse_window(argv[2]));
    } else if (strcmp(cmd, "geom") == 0 && argc == 3) {
        rc = cmd_geom(parse_window(argv[2]));
    } else if (strcmp(cmd, "close") == 0 && argc == 3) {
        rc = cmd_close(parse_window(argv[2]));
    } else if (strcmp(cmd, "count-shapes") == 0 && argc == 4) {
        rc = cmd_count_shapes(parse_window(argv[2]), atof(argv[3]));
    } else if (strcmp(cmd, "catch") == 0 && argc == 7) {
        rc = cmd_catch(atoi(argv[2]), atoi(argv[3]), atoi(argv[4]), atoi(argv[5]), argv[6]);
    } else if (strcmp(cmd, "allow-user") == 0 && argc == 3) {
        rc = cmd_allow_user(argv[2]);
    } else if (strcmp(cmd, "hold-maps") == 0 && argc == 3) {
        rc = cmd_hold_maps(atof(argv[2]));
    } else if (strcmp(cmd, "gl-viewport") == 0 && argc == 2) {
        rc = cmd_gl_viewport();
    } else if (strcmp(cmd, "resize-storm") == 0 && argc == 5) {
        rc = cmd_resize_storm(parse_window(argv[2]), atoi(argv[3]), atoi(argv[4]));
    } else if (strcmp(cmd, "loose-wm") == 0 && argc == 2) {
        rc = cmd_loose_wm();
    } else if (strcmp(cmd, "cm") == 0 && argc == 2) {
        rc = cmd_cm();
    } else if (strcmp(cmd, "resources") == 0 && argc == 3) {
        rc = cmd_resources(parse_window(argv[2]));
    } else if (strcmp(cmd, "count-frames") == 0 && (argc == 4 || argc == 5)) {
        int cover = argc == 5 && strcmp(argv[4], "cover") == 0;
        rc = argc == 5 && !cover ? die("unknown count-frames option")
                                 : cmd_count_frames(parse_window(argv[2]), atof(argv[3]), cover);
    } else if (strcmp(cmd, "autorepeat") == 0 && argc == 3) {
        rc = cmd_autorepeat(argv[2]);
    } else if (strcmp(cmd, "rootbg") == 0 && argc == 3) {
        rc = cmd_rootbg(argv[2]);
    } else if (strcmp(cmd, "shot") == 0 && argc == 5) {
        rc = cmd_shot(parse_window(argv[2]), argv[3], argv[4]);
    } else if (strcmp(cmd, "look") == 0 && (argc == 7 || argc == 8)) {
        rc = cmd_look(atoi(argv[2]), atoi(argv[3]), atoi(argv[4]), atoi(argv[5]), argv[6],
                      argc == 8 ? argv[7] : NULL);
    } else {
        rc = die("unknown command or wrong arguments");
    }
    XCloseDisplay(dpy);
    return rc;
}
