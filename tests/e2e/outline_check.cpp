// Sends a window outline of many rectangles through the shell's outline
// module to the X server named by DISPLAY, and reads it back: a list longer
// than one request takes must arrive whole, with no X error and nothing
// else on the connection. Prints "sent N area A" and ends with status 0
// when the server's shape covers exactly the mask's pixels (the server
// merges rows of the same runs, so its rectangles are fewer).
// Usage: outline_check WIDTH HEIGHT (a mask of one-pixel runs on every
// second pixel)
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include "scene.h"
#include "x11_display.h"
#include "x11_outline.h"
#include "x11_window.h"

// The scene's side that the shell's modules call.
void keyboard(int, int) {}

int main(int argc, char **argv) {
    if (argc != 3 || x11_display_open() == -1) {
        fprintf(stderr, "usage: outline_check WIDTH HEIGHT, with a display\n");
        return 2;
    }
    int w = atoi(argv[1]), h = atoi(argv[2]);
    x11_win.win =
        XCreateSimpleWindow(x11_disp.dpy, x11_disp.root, 0, 0, (unsigned)w, (unsigned)h, 0, 0, 0);
    unsigned char *mask = (unsigned char *)calloc((size_t)w * h, 1);
    for (int i = 0; i < w * h; i += 2) {
        mask[i] = 1;
    }
    x11_outline_set_mode(0);
    int n = x11_outline_scan(mask, w, h);
    x11_outline_send(n);
    XSync(x11_disp.dpy, False);
    const XErrorEvent *e = x11_untrapped_error();
    if (e) {
        x11_die_of_error(e);
    }
    int count = 0, ordering;
    XRectangle *back =
        XShapeGetRectangles(x11_disp.dpy, x11_win.win, ShapeBounding, &count, &ordering);
    long area = 0;
    for (int i = 0; i < count; i++) {
        area += (long)back[i].width * back[i].height;
    }
    if (back) {
        XFree(back);
    }
    printf("sent %d area %ld\n", n, area);
    free(mask);
    return n == (w / 2) * h && area == n ? 0 : 1;
}
