// Small Xlib helper for the end-to-end tests: reads a window's bounding
// shape and geometry from the server, sends the close request a window
// manager would send, and sets up the server (root colour, auto-repeat).
//
//   xprobe shape WIN             "shaped S rects N bbox X Y W H area A sum C"
//   xprobe rects WIN             one "x y w h" line per bounding rectangle
//   xprobe geom WIN              "X Y W H": the window on the root
//   xprobe close WIN             WM_PROTOCOLS / WM_DELETE_WINDOW client message
//   xprobe count-shapes WIN SEC  shape changes the server reports in SEC seconds
//   xprobe autorepeat on|off
//   xprobe rootbg RRGGBB         solid root background
//   xprobe shot WIN FILE.ppm RRGGBB
//       takes a screenshot of the root (saved as a binary PPM) and compares
//       it with the window's shape: "inside N fg F outside M bg B", F of the
//       N pixels inside the shape differ from the root colour RRGGBB, B of
//       the M pixels of the window's rectangle outside the shape show it;
//       then "mean R G B", the mean colour of the pixels inside the shape
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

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

static XRectangle *bounding_rects(Window w, int *n) {
    int ordering;
    XRectangle *r = XShapeGetRectangles(dpy, w, ShapeBounding, n, &ordering);
    if (!r) {
        *n = 0;
    }
    return r;
}

static int cmd_shape(Window w) {
    Bool shaped, clip_shaped;
    int bx, by, cx, cy;
    unsigned bw, bh, cw, ch;
    XShapeQueryExtents(dpy, w, &shaped, &bx, &by, &bw, &bh, &clip_shaped, &cx, &cy, &cw, &ch);
    int n;
    XRectangle *r = bounding_rects(w, &n);
    long area = 0;
    unsigned long sum = 0;
    for (int i = 0; i < n; i++) {
        area += (long)r[i].width * r[i].height;
        sum = sum * 31 + (unsigned)(r[i].x * 7 + r[i].y * 13 + r[i].width * 17 + r[i].height);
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

    FILE *f = fopen(path, "wb");
    if (f) {
        fprintf(f, "P6\n%d %d\n255\n", sw, sh);
        for (int y = 0; y < sh; y++) {
            for (int x = 0; x < sw; x++) {
                unsigned long c = XGetPixel(img, x, y);
                unsigned char px[3] = {(unsigned char)(c >> 16), (unsigned char)(c >> 8),
                                       (unsigned char)c};
                fwrite(px, 1, 3, f);
            }
        }
        fclose(f);
    }
    XDestroyImage(img);
    printf("inside %ld fg %ld outside %ld bg %ld\n", inside, fg, outside, bg);
    long d = inside ? inside : 1;
    printf("mean %.0f %.0f %.0f\n", sum[0] / d, sum[1] / d, sum[2] / d);
    return f ? 0 : die("cannot write the PPM file");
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
        rc = cmd_shape(parse_window(argv[2]));
    } else if (strcmp(cmd, "rects") == 0 && argc == 3) {
        rc = cmd_rects(parse_window(argv[2]));
    } else if (strcmp(cmd, "geom") == 0 && argc == 3) {
        rc = cmd_geom(parse_window(argv[2]));
    } else if (strcmp(cmd, "close") == 0 && argc == 3) {
        rc = cmd_close(parse_window(argv[2]));
    } else if (strcmp(cmd, "count-shapes") == 0 && argc == 4) {
        rc = cmd_count_shapes(parse_window(argv[2]), atof(argv[3]));
    } else if (strcmp(cmd, "autorepeat") == 0 && argc == 3) {
        rc = cmd_autorepeat(argv[2]);
    } else if (strcmp(cmd, "rootbg") == 0 && argc == 3) {
        rc = cmd_rootbg(argv[2]);
    } else if (strcmp(cmd, "shot") == 0 && argc == 5) {
        rc = cmd_shot(parse_window(argv[2]), argv[3], argv[4]);
    } else {
        rc = die("unknown command or wrong arguments");
    }
    XCloseDisplay(dpy);
    return rc;
}
